// A test machine with the serial port open and the program modules that
// forwarding uses back in their start state.
#pragma once

#include <string>

#include "core/config.h"
#include "core/keyboard.h"
#include "forward/line_exchange.h"
#include "screen/window.h"
#include "serial/com.h"
#include "support/machine_fixture.h"

namespace test {

class ForwardTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    config_reset();
    kbd_reset();
    com_reset();
    win_reset();
    fwd_reset();
    config.port_base = 0x3F8;
    config.irq = 4;
    config.speed = 9600;
    config.cts_wait = 0;
    com_open();
    // The first read tests the keyboard and takes every waiting key, so
    // it runs before a test types anything.
    kbd_read();
  }

  std::string screen_text() {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += row_text(r) + "\n";
    return s;
  }
  bool screen_shows(const std::string& text) {
    for (int r = 1; r <= 25; ++r)
      if (screen_row(r).find(text) != std::string::npos) return true;
    return false;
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
