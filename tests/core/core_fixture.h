// A test machine with every program module back in its start state, and
// screen helpers the core tests share.
#pragma once

#include <string>

#include "core/config.h"
#include "core/console.h"
#include "core/keyboard.h"
#include "screen/screen_stack.h"
#include "screen/scrollback.h"
#include "screen/window.h"
#include "serial/com.h"
#include "support/machine_fixture.h"
#include "transfer/capture.h"

namespace test {

class CoreTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    reset_program();
  }

  void rebuild_with(const pc::MachineConfig& config) {
    rebuild(config);
    reset_program();
  }

  static void reset_program() {
    config_reset();
    con_reset();
    kbd_reset();
    com_reset();
    win_reset();
    scr_reset();
    scrollback_reset();
    capture_reset();
  }

  bool screen_shows(const std::string& text) { return find_row(text) != 0; }
  // The first row (1-based) that holds `text`, or 0.
  int find_row(const std::string& text) {
    for (int r = 1; r <= 25; ++r)
      if (screen_row(r).find(text) != std::string::npos) return r;
    return 0;
  }

  // KAVOT.DEF for port 3F8h, IRQ 4, 9600 bps, CTS wait on, yellow on blue.
  static std::string example_def() {
    return std::string("\x80\x25\xF8\x03\x04\x00\x01\x00\x0E\x00\x01\x00", 12);
  }
};

}  // namespace test
