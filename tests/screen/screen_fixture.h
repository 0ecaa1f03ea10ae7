// The screen modules on the test machine: every module fresh, writing to
// the machine's own video memory, and no saved screen left behind.
#pragma once

#include "core/config.h"
#include "screen/screen_stack.h"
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
  // Also run by tests after they rebuild the machine.
  virtual void restart() {
    reset_program();
    video_seg = machine->video_segment();
  }
};

}  // namespace test
