/*
 * Runs dos_shell against a fake system that records the programs started, and compares video
 * memory and cursor before and after. SetUp draws a known screen and leaves a distinctive cursor
 * position and text colour, so a partial restore shows up. A callback during the fake program
 * samples what the user would see in the shell.
 */
#include "core/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_fixture.h"
#include "pc/pc.h"

namespace {

class ShellTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    show_terminal();
  }
  void TearDown() override {
    while (scr_depth() > 0) scr_pop();
    CoreTest::TearDown();
  }
  void show_terminal() {
    // Colours vary by row (17 % 16 gives 1 again), so lost attributes show up as well as lost
    // text.
    for (int16_t r = 1; r <= 25; r += 4) {
      win_textcolor(static_cast<int16_t>(r % 16));
      win_gotoxy(1, r);
      win_printf("terminal row %d", r);
    }
    win_textcolor(11);
    win_gotoxy(20, 14);
  }
  std::vector<uint8_t> cells() {
    // 80 x 25 cells of two bytes, character and attribute, make 4000.
    const uint8_t* v = machine->video_cells();
    return {v, v + 4000};
  }
};

TEST_F(ShellTest, RunsTheNamedInterpreterOverAClearedScreenAndGivesTheScreenBack) {
  system.env["COMSPEC"] = "C:\\COMMAND.COM";
  std::vector<uint8_t> before = cells();
  std::string shown_row1, shown_row2;
  int shown_depth = -1, shown_cursor_row = 0;
  system.during_program = [&] {
    shown_row1 = row_text(1);
    shown_row2 = row_text(2);
    shown_cursor_row = cursor_row1();
    shown_depth = scr_depth();
  };

  dos_shell();

  EXPECT_EQ(system.programs_run, std::vector<std::string>{"C:\\COMMAND.COM"});
  EXPECT_EQ(shown_row1, "Type EXIT to return to KAVOT!");
  EXPECT_EQ(shown_row2, "");
  EXPECT_EQ(shown_cursor_row, 2);
  EXPECT_EQ(shown_depth, 1);
  EXPECT_EQ(cells(), before);
  EXPECT_EQ(cursor_col1(), 20);
  EXPECT_EQ(cursor_row1(), 14);
  EXPECT_EQ(scr_depth(), 0);
  EXPECT_EQ(win.text_color, 11);
}

TEST_F(ShellTest, AFailingInterpreterIsNotReported) {
  system.env["COMSPEC"] = "C:\\NOWHERE.COM";
  system.program_status = -1;
  std::vector<uint8_t> before = cells();
  dos_shell();
  // The start is attempted once; equal cells then mean the failure left no message behind.
  EXPECT_EQ(system.programs_run.size(), 1u);
  EXPECT_EQ(cells(), before);
  EXPECT_EQ(cursor_row1(), 14);
}

TEST_F(ShellTest, WithoutCOMSPECNothingRunsAndTheScreenComesBackAtOnce) {
  std::vector<uint8_t> before = cells();
  dos_shell();
  EXPECT_TRUE(system.programs_run.empty());
  EXPECT_EQ(cells(), before);
  EXPECT_EQ(cursor_col1(), 20);
  EXPECT_EQ(cursor_row1(), 14);
  EXPECT_EQ(scr_depth(), 0);
}

TEST_F(ShellTest, WithoutMemoryToSaveTheScreenNothingRuns) {
  pc::MachineConfig small;
  small.heap_bytes = sizeof(SavedScreen) / 2;
  rebuild_with(small);
  show_terminal();
  system.env["COMSPEC"] = "C:\\COMMAND.COM";
  // Row 20 lies between the drawn rows 17 and 21, so the message lands on an empty row. Row 1
  // surviving shows that the screen was not cleared.
  win_gotoxy(1, 20);

  dos_shell();

  EXPECT_TRUE(system.programs_run.empty());
  EXPECT_EQ(row_text(20), "Not enough memory to save the screen");
  EXPECT_EQ(row_text(1), "terminal row 1");
}

}  // namespace
