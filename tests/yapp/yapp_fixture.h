// A test machine with the serial port open, for running the YAPP commands
// against a scripted far end.
#pragma once

#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/keyboard.h"
#include "screen/scrollback.h"
#include "screen/window.h"
#include "serial/com.h"
#include "support/program_fixture.h"
#include "yapp/yapp.h"
#include "yapp_wire.h"

// Byte strings compared with a short account of the first difference, not
// a dump of megabytes.
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  auto hex = [](const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
      std::snprintf(b, sizeof b, "%02X ", c);
      out += b;
    }
    return out;
  };
  return ::testing::AssertionFailure()
         << "got " << got.size() << " bytes, want " << want.size() << "; from byte " << i
         << " got [" << hex(got.substr(i, 12)) << "] want [" << hex(want.substr(i, 12)) << "]";
}

class YappTest : public test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    reset_program();
    use_test_port();
    // A far end that streams a whole file must be held back by RTS while
    // the receive ring is full, as a real line is.
    line.honour_rts = true;
    com_open();
    line.take_sent();
    // The first read tests for an enhanced keyboard, as the main loop has
    // long done before any command runs.
    kbd_read();
  }

  // F3 to its end. What the program wrote last may still wait in the
  // UART's transmit block, to go out at the machine's next flush a few
  // milliseconds on; the peer gets it now.
  void send_file() {
    yapp_send();
    machine->hand_off_output();
  }

  // Types a name at the prompt, then `after` (keys waiting in the buffer).
  void answer(const std::string& name, const std::string& after = "") {
    keys.type(name);
    keys.enter();
    keys.type(after);
  }

  // Anywhere in the screen text, so a text may run over a row's end.
  bool shows(const std::string& text) { return screen_text().find(text) != std::string::npos; }
  int rows_with(const std::string& text) {
    int n = 0;
    for (int r = 1; r <= 25; ++r)
      if (screen_row(r).find(text) != std::string::npos) ++n;
    return n;
  }
};
