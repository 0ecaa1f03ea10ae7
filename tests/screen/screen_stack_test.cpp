/*
 * Checks that a saved screen comes back cell for cell with its cursor, and that the row functions
 * change only the bytes they should. Each test fills the 25 rows with differing text and
 * attributes, so that a misplaced row shows up. It then copies video memory, calls the scr_
 * functions and compares the screen with that copy or with one edited by hand. Saves nest, and the
 * last one pushed is the first to come back.
 */
#include "screen/screen_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/config.h"
#include "pc/pc.h"
#include "screen/window.h"
#include "screen_fixture.h"

namespace {

class ScreenStackTest : public test::ScreenTest {
 protected:
  // Returns a copy, so later drawing does not alter a snapshot. The size is 25 rows of 80 cells
  // with 2 bytes each.
  std::vector<uint8_t> cells() {
    const uint8_t* v = machine->video_cells();
    return {v, v + 4000};
  }
  // Rows count from 1 and take 160 bytes each, so row 3 is bytes 320 to 479.
  std::vector<uint8_t> row_bytes(const std::vector<uint8_t>& screen, int r) {
    return {screen.begin() + (r - 1) * 160, screen.begin() + r * 160};
  }

  // Every row with its own text and attribute; the cursor left at column
  // 37 of row 12, the colours at yellow on blue.
  void fill_screen() {
    paint_rows("row %02d of the screen as it was");
    win_textcolor(14);
    win_textbackground(1);
    win_gotoxy(37, 12);
  }
  // Checks the hardware cursor and the window's own record of it. If only the first came back, the
  // next character would still go to the wrong cell.
  void expect_cursor(int col, int row) {
    EXPECT_EQ(cursor_col1(), col);
    EXPECT_EQ(cursor_row1(), row);
    EXPECT_EQ(win.cursor_col, col);
    EXPECT_EQ(win.cursor_row, row);
  }
};

TEST_F(ScreenStackTest, PopGivesBackEveryCellAndTheCursorButNotTheColours) {
  fill_screen();
  std::vector<uint8_t> before = cells();

  scr_push();
  EXPECT_EQ(scr_depth(), 1);
  EXPECT_EQ(cells(), before) << "saving changes nothing on the screen";

  win_textcolor(4);
  win_textbackground(2);
  win_clear();
  win_printf("a full-screen command writes here\r\n\tand here");
  win_gotoxy(70, 20);
  scr_pop();

  EXPECT_EQ(scr_depth(), 0);
  EXPECT_EQ(cells(), before);
  expect_cursor(37, 12);
  EXPECT_EQ(win.text_color, 4);
  EXPECT_EQ(win.background, 2 * 16);
  // Writing one character shows both results at once: it lands on the restored position, and its
  // attribute 0x24 is background 2 with text colour 4, set after the push.
  win_putc('X');
  EXPECT_EQ(screen_row(12)[36], 'X');
  EXPECT_EQ(attr_at(12, 37), 0x24) << "the colours last set stay in force";
}

TEST_F(ScreenStackTest, NestedSavesComeBackInReverseOrderAndAnEmptyPopDoesNothing) {
  fill_screen();
  std::vector<uint8_t> first = cells();
  scr_pop();
  EXPECT_EQ(cells(), first);
  expect_cursor(37, 12);

  scr_push();
  win_clear();
  win_printf("the second screen");
  win_gotoxy(3, 4);
  std::vector<uint8_t> second = cells();
  scr_push();
  EXPECT_EQ(scr_depth(), 2);
  win_textbackground(4);
  win_clear();
  win_printf("the third screen");

  scr_pop();
  EXPECT_EQ(cells(), second);
  expect_cursor(3, 4);
  scr_pop();
  EXPECT_EQ(cells(), first);
  expect_cursor(37, 12);
  scr_pop();
  EXPECT_EQ(scr_depth(), 0);
  EXPECT_EQ(cells(), first);
  expect_cursor(37, 12);
}

TEST_F(ScreenStackTest, InsertRowsMovesRowsDownAndBlanksOnlyTheOpenedCharacters) {
  struct Case {
    int16_t row, n, opened;
  };
  // The number of rows opened is limited by what is left from the cursor row down to row 25: from
  // row 23 with n = 5 only rows 23, 24 and 25 can open, so opened is 3.
  const Case cases[] = {{1, 1, 1}, {25, 1, 1}, {23, 5, 3}, {10, 3, 3}, {24, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cursor row " + std::to_string(c.row) + ", n " + std::to_string(c.n));
    fill_screen();
    win_gotoxy(5, c.row);
    std::vector<uint8_t> before = cells();

    scr_insert_rows(c.n);

    std::vector<uint8_t> after = cells();
    for (int r = 1; r <= 25; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      if (r < c.row) {
        EXPECT_EQ(row_bytes(after, r), row_bytes(before, r));
      } else if (r < c.row + c.opened) {
        std::vector<uint8_t> want = row_bytes(before, r);
        // Only the even offsets, the characters, become blanks. The attributes stay those of the
        // row that stood there before.
        for (int col = 0; col < 80; ++col) want[col * 2] = ' ';
        EXPECT_EQ(row_bytes(after, r), want);
      } else {
        // Rows below the gap come from opened rows further up. What is pushed past row 25 is lost.
        EXPECT_EQ(row_bytes(after, r), row_bytes(before, r - c.opened));
      }
    }
    expect_cursor(5, c.row);
  }
}

TEST_F(ScreenStackTest, DrawRowWritesOnlyTheCharactersOfTheCursorRow) {
  fill_screen();
  win_gotoxy(61, 7);
  std::vector<uint8_t> before = cells();
  uint8_t line[80];
  for (int i = 0; i < 80; ++i) line[i] = static_cast<uint8_t>('0' + i % 10);
  line[0] = 0x01;  // a history line holds what the screen showed, any byte

  scr_draw_row(line);

  std::vector<uint8_t> want = before;
  // Row 7 starts at byte 6 * 160 = 960, and a step of 2 passes over the attributes.
  for (int i = 0; i < 80; ++i) want[6 * 160 + i * 2] = line[i];
  EXPECT_EQ(cells(), want);
  expect_cursor(61, 7);
}

TEST_F(ScreenStackTest, CopyRowCopiesCharactersAndAttributes) {
  fill_screen();
  std::vector<uint8_t> before = cells();
  // The destination comes first: row 20 is copied over row 3.
  scr_copy_row(3, 20);
  std::vector<uint8_t> want = before;
  std::memcpy(want.data() + 2 * 160, before.data() + 19 * 160, 160);
  EXPECT_EQ(cells(), want);
}

// Too little heap for a saved screen: nothing is saved, the user reads
// why, and the pop that follows leaves the screen alone.
TEST_F(ScreenStackTest, APushWithoutMemorySavesNothingAndSaysSo) {
  pc::MachineConfig small;
  // Half a saved screen of heap, so the very first push must fail.
  small.heap_bytes = sizeof(SavedScreen) / 2;
  rebuild(small);
  // Needed again after rebuild, because video_seg has to come from the new machine.
  restart();
  fill_screen();
  win_gotoxy(1, 20);

  scr_push();

  EXPECT_EQ(scr_depth(), 0);
  EXPECT_EQ(row_text(20), "Not enough memory to save the screen");
  expect_cursor(1, 21);
  std::vector<uint8_t> shown = cells();
  scr_pop();
  EXPECT_EQ(cells(), shown);
  expect_cursor(1, 21);
}

}  // namespace
