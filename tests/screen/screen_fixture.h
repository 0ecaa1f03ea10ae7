// The screen modules on the test machine: every module fresh, writing to
// the machine's own video memory, and no saved screen left behind.
#pragma once

#include <cstdint>

#include "core/config.h"
#include "screen/screen_stack.h"
#include "screen/window.h"
#include "support/program_fixture.h"

namespace test {

class ScreenTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    restart();
  }
  void TearDown() override {
    while (scr_depth() > 0) scr_pop();
    ProgramTest::TearDown();
  }
  // Writes `format` with the row number at column 1 of every row, each row
  // in its own attribute.
  static void paint_rows(const char* format) {
    for (int16_t r = 1; r <= 25; ++r) {
      win_textcolor(static_cast<int16_t>(r % 16));
      win_textbackground(static_cast<int16_t>(r % 8));
      win_gotoxy(1, r);
      win_printf(format, r);
    }
  }
  // Also run by tests after they rebuild the machine.
  virtual void restart() {
    reset_program();
    video_seg = machine->video_segment();
  }
};

}  // namespace test
