// The test machine with what the program's own tests share: putting the
// modules back in their start state, the serial port the tests talk on,
// the history's store, and the screen read as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/console.h"
#include "core/keyboard.h"
#include "forward/line_exchange.h"
#include "pc/pc.h"
#include "screen/screen_stack.h"
#include "screen/scrollback.h"
#include "screen/window.h"
#include "serial/com.h"
#include "support/machine_fixture.h"
#include "transfer/capture.h"

namespace test {

class ProgramTest : public MachineTest {
 protected:
  // Every module's globals as a fresh start of the program finds them.
  static void reset_program() {
    config_reset();
    con_reset();
    kbd_reset();
    com_reset();
    win_reset();
    scr_reset();
    scrollback_reset();
    capture_reset();
    fwd_reset();
  }

  // The port the tests talk on: 3F8h, IRQ 4, 9600 bps.
  static void use_test_port() {
    config.port_base = 0x3F8;
    config.irq = 4;
    config.speed = 9600;
  }

  // The history's store as start-up takes it: one far block, every byte a
  // space. Call it inside ASSERT_NO_FATAL_FAILURE where a failed allocation
  // must stop the caller too.
  static void allocate_scrollback() {
    scrollback.store = static_cast<uint8_t*>(pc_farmalloc(SCROLLBACK_BYTES));
    ASSERT_NE(scrollback.store, nullptr);
    std::memset(scrollback.store, ' ', SCROLLBACK_BYTES);
  }

  // The whole screen as text, one line per row, trailing blanks dropped.
  std::string screen_text() {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += row_text(r) + "\n";
    return s;
  }
  // The first row (1-based) that holds `text`, or 0.
  int find_row(const std::string& text) {
    for (int r = 1; r <= 25; ++r)
      if (screen_row(r).find(text) != std::string::npos) return r;
    return 0;
  }
  bool screen_shows(const std::string& text) { return find_row(text) != 0; }
};

}  // namespace test
