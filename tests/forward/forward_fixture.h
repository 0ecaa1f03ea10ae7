// A test machine with the serial port open and every program module back
// in its start state, as the forwarding tests find it.
#pragma once

#include <string>

#include "core/config.h"
#include "core/keyboard.h"
#include "forward/line_exchange.h"
#include "screen/window.h"
#include "serial/com.h"
#include "support/program_fixture.h"

namespace test {

class ForwardTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    reset_program();
    use_test_port();
    config.cts_wait = 0;
    com_open();
    // The first read tests the keyboard and takes every waiting key, so
    // it runs before a test types anything.
    kbd_read();
  }

  // Press Alt/X at the program's `waits`-th idle wait.
  void alt_x_after_waits(int waits) {
    waits_seen_ = 0;
    system.during_wait = [this, waits] {
      if (++waits_seen_ == waits) keys.alt('x');
    };
  }

 private:
  int waits_seen_ = 0;
};

// "a\nb\n" as a DOS text file stores it: every LF as CR LF.
inline std::string dos(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace test
