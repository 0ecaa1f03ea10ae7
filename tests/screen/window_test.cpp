// The text window on the test machine: what each character and control
// character leaves in video memory and in the cursor.
#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "screen/window.h"
#include "support/machine_fixture.h"

namespace {

// Tests set a known screen, send characters through the window functions and read back video
// memory, attributes and both cursors. Scrolling is measured from marks in column 1.
class WindowTest : public test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The state in win belongs to the program and not to the machine, so a new machine alone would
    // not bring back the starting colours and cursor.
    win_reset();
  }

  // Clears the screen in `attr` and writes the letter 'a' + r - 1 in column
  // 1 of every row r, so that how far the window scrolled can be read back
  // from row 1.
  void mark_rows(uint8_t attr = 0x07) {
    // The low four bits are the text colour and the high four the background: 0x1E gives 14 on 1.
    win_textcolor(attr & 0x0F);
    win_textbackground(attr >> 4);
    win_clear();
    for (int r = 1; r <= 25; ++r) {
      win_gotoxy(1, static_cast<int16_t>(r));
      win_putc(static_cast<uint16_t>('a' + r - 1));
    }
  }
  // Row 1 starts with 'a' after mark_rows, so a 'b' there means one scroll. This holds for up to
  // 24 scrolls and as long as the test has not overwritten the mark that is now on top.
  int scrolls() { return screen_row(1)[0] - 'a'; }

  // What `text` written from column 1 of row 1 leaves on rows 1 and on.
  void expect_text_from_home(const std::string& text) {
    // Each piece of 80 characters is expected on a row of its own, and the last piece may be
    // shorter.
    for (size_t i = 0; i < text.size(); i += 80) {
      const int row = static_cast<int>(i / 80) + 1;
      EXPECT_EQ(row_text(row), text.substr(i, 80)) << "row " << row;
    }
  }

  void expect_cursor(int col, int row) {
    EXPECT_EQ(win.cursor_col, col);
    EXPECT_EQ(win.cursor_row, row);
    // The hardware cursor follows the window's.
    EXPECT_EQ(cursor_col1(), col);
    EXPECT_EQ(cursor_row1(), row);
    // These two also report the hardware cursor, not the fields of win; the two differ once
    // something else moves the cursor.
    EXPECT_EQ(cursor_col(), col);
    EXPECT_EQ(cursor_row(), row);
  }
};

TEST_F(WindowTest, StartsAsTheWholeScreenInGreyOnBlack) {
  EXPECT_EQ(win.left, 1);
  EXPECT_EQ(win.right, 80);
  EXPECT_EQ(win.top, 1);
  EXPECT_EQ(win.bottom, 25);
  EXPECT_EQ(win.background, 0);
  EXPECT_EQ(win.text_color, 7);
  EXPECT_EQ(win.cursor_col, 1);
  EXPECT_EQ(win.cursor_row, 1);
}

TEST_F(WindowTest, PrintableAtTheBottomRightCornerScrollsIntoABlankLine) {
  // The screen is marked in 0x1E and the character written in 0x42, so the attribute of the new
  // bottom row shows that it was filled with the current colours.
  mark_rows(0x1E);
  win_textcolor(2);
  win_textbackground(4);
  win_gotoxy(80, 25);

  win_putc('X');

  EXPECT_EQ(screen_row(24)[79], 'X');
  EXPECT_EQ(attr_at(24, 80), 0x42);
  // 'y' is the mark of row 25, now one row higher. The 'X' was written in the corner first and
  // moved up with it.
  EXPECT_EQ(screen_row(24)[0], 'y');
  EXPECT_EQ(scrolls(), 1);
  EXPECT_EQ(screen_row(25), std::string(80, ' '));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(attr_at(25, c), 0x42) << "column " << c;
  expect_cursor(1, 25);
}

struct Move {
  const char* name;
  int col, row;       // where the cursor starts
  std::string bytes;  // given to win_putc one by one
  int want_col, want_row, want_scrolls;
};

class WindowMoveTest : public WindowTest, public ::testing::WithParamInterface<Move> {};

TEST_P(WindowMoveTest, LeavesTheCursorAndScrolls) {
  const Move& m = GetParam();
  mark_rows();
  // Comes after mark_rows, which leaves the cursor on row 25.
  win_gotoxy(static_cast<int16_t>(m.col), static_cast<int16_t>(m.row));

  for (char c : m.bytes) win_putc(static_cast<uint8_t>(c));

  expect_cursor(m.want_col, m.want_row);
  EXPECT_EQ(scrolls(), m.want_scrolls);
}

// Tab stops are 8 columns apart, and the last is column 73: from 72 a tab goes to 73, but from 73
// on it goes to column 9 of the next row. A line feed keeps its column except on row 25, where the
// scroll also puts the cursor in column 1. A control byte takes two cells, so from column 80 the
// '^' stays there, the letter wraps, and the cursor ends in column 2.
INSTANTIATE_TEST_SUITE_P(
    Controls, WindowMoveTest,
    ::testing::Values(
        Move{"LfKeepsTheColumn", 40, 10, "\n", 40, 11, 0},
        Move{"LfOnRow25ScrollsToColumn1", 40, 25, "\n", 1, 25, 1},
        Move{"Cr", 40, 10, "\r", 1, 10, 0},
        Move{"CrLf", 40, 10, "\r\n", 1, 11, 0},
        Move{"LfCr", 40, 10, "\n\r", 1, 11, 0},
        Move{"TabFrom1", 1, 10, "\t", 9, 10, 0},
        Move{"TabFrom9", 9, 10, "\t", 17, 10, 0},
        Move{"TabFrom72", 72, 10, "\t", 73, 10, 0},
        Move{"TabFrom73GoesToColumn9OfTheNextRow", 73, 10, "\t", 9, 11, 0},
        Move{"TabFrom79", 79, 10, "\t", 9, 11, 0},
        // Column 81 counts as past the last stop, as 74 to 80 do.
        Move{"TabFrom80", 80, 10, "\t", 9, 11, 0},
        Move{"TabFrom73OnRow25Scrolls", 73, 25, "\t", 9, 25, 1},
        Move{"TabFrom80OnRow25Scrolls", 80, 25, "\t", 9, 25, 1},
        Move{"BsMovesLeft", 10, 5, "\b", 9, 5, 0},
        Move{"BsAtColumn1GoesUpToColumn80", 1, 5, "\b", 80, 4, 0},
        Move{"BsAtHomeStays", 1, 1, "\b", 1, 1, 0},
        Move{"BellDoesNotMove", 40, 10, "\a", 40, 10, 0},
        Move{"PrintableWrapsAtColumn80", 80, 10, "x", 1, 11, 0},
        Move{"ControlByteAtColumn80Wraps", 80, 10, "\x01", 2, 11, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions may lie outside the screen; the want fields say where the cursor really ends.
struct Goto {
  const char* name;
  int col, row;
  int want_col, want_row, want_scrolls;
};

class WindowGotoTest : public WindowTest, public ::testing::WithParamInterface<Goto> {};

TEST_P(WindowGotoTest, WrapsAndScrollsOneLineOnly) {
  const Goto& g = GetParam();
  mark_rows();

  win_gotoxy(static_cast<int16_t>(g.col), static_cast<int16_t>(g.row));

  expect_cursor(g.want_col, g.want_row);
  EXPECT_EQ(scrolls(), g.want_scrolls);
}

// A column past 80 becomes column 1 of the next row. A row past 25 scrolls once however far it
// lies outside, so 26 and 30 give the same result, and the column asked for is lost.
INSTANTIATE_TEST_SUITE_P(Positions, WindowGotoTest,
                         ::testing::Values(Goto{"Inside", 80, 25, 80, 25, 0},
                                           Goto{"Column81Wraps", 81, 10, 1, 11, 0},
                                           Goto{"Column81OfRow25Scrolls", 81, 25, 1, 25, 1},
                                           Goto{"Row26", 5, 26, 1, 25, 1},
                                           Goto{"Row30ScrollsOnce", 5, 30, 1, 25, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, BackspaceNeverErases) {
  win_clear();
  win_puts("AB");
  win_putc('\b');
  win_putc('\b');
  // Two backspaces bring the cursor from column 3 to column 1. The third finds it at home, where
  // there is no row above to go to.
  win_putc('\b');
  EXPECT_EQ(row_text(1), "AB");
  expect_cursor(1, 1);

  win_gotoxy(1, 5);
  win_putc('\b');
  EXPECT_EQ(row_text(4), "");
  expect_cursor(80, 4);
}

TEST_F(WindowTest, TabSkipsCellsWithoutWritingThem) {
  mark_rows();
  win_gotoxy(76, 9);
  win_puts("wxyz");  // columns 76 to 79
  win_gotoxy(74, 9);
  // From column 74 the tab passes columns 76 to 79 and the start of row 10. Both the letters there
  // and the mark 'j' must survive.
  win_putc('\t');
  EXPECT_EQ(screen_row(9).substr(75, 4), "wxyz");
  EXPECT_EQ(screen_row(10)[0], 'j');
  expect_cursor(9, 10);
}

struct Glyph {
  const char* name;
  uint8_t byte;
  std::string cells;  // what columns 1 and on show afterwards
};

class WindowGlyphTest : public WindowTest, public ::testing::WithParamInterface<Glyph> {};

TEST_P(WindowGlyphTest, ShowsTheByteInTheCurrentAttribute) {
  const Glyph& g = GetParam();
  win_textcolor(14);
  win_textbackground(1);
  // Clears in 0x1E before the colours change to 0x42, so a cell that was written can be told from
  // one that was not, even if both are blank.
  win_clear();
  win_textcolor(2);
  win_textbackground(4);

  win_putc(g.byte);

  // One cell more than the glyph is compared, so a byte that draws too much is noticed.
  EXPECT_EQ(screen_row(1).substr(0, g.cells.size() + 1), g.cells + " ");
  for (size_t c = 1; c <= g.cells.size(); ++c) EXPECT_EQ(attr_at(1, static_cast<int>(c)), 0x42);
  EXPECT_EQ(attr_at(1, static_cast<int>(g.cells.size()) + 1), 0x1E);
  expect_cursor(static_cast<int>(g.cells.size()) + 1, 1);
}

// The control bytes from this list appear as '^' and the byte plus 0x40, so 0x00 gives '@' and
// 0x1A gives 'Z'. Escape is the exception, with a single cell of its own.
INSTANTIATE_TEST_SUITE_P(Bytes, WindowGlyphTest,
                         ::testing::Values(Glyph{"Nul", 0x00, "^@"}, Glyph{"CtrlA", 0x01, "^A"},
                                           Glyph{"FormFeed", 0x0C, "^L"},
                                           Glyph{"CtrlZ", 0x1A, "^Z"},
                                           Glyph{"EscapeIsAGlyph", 0x1B, "\x1B"},
                                           Glyph{"Space", 0x20, " "},
                                           Glyph{"Letter", 'K', "K"},
                                           Glyph{"Delete", 0x7F, "\x7F"},
                                           Glyph{"High", 0xB3, "\xB3"},
                                           Glyph{"FF", 0xFF, "\xFF"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, OnlyTheLowByteCounts) {
  win_clear();
  // 0x1241 is cut to 0x41, the letter A, and 0x010A to a line feed, which keeps column 2 and moves
  // to row 2.
  win_putc(0x1241);
  win_putc(0x010A);
  EXPECT_EQ(row_text(1), "A");
  expect_cursor(2, 2);
}

TEST_F(WindowTest, BellBeepsAndWritesNothing) {
  mark_rows();
  win_gotoxy(40, 10);
  const std::string before = screen_row(10);
  const int bells = display.bells;

  win_putc(0x07);
  machine->idle();

  EXPECT_EQ(display.bells, bells + 1);
  EXPECT_EQ(screen_row(10), before);
  expect_cursor(40, 10);
}

TEST_F(WindowTest, EscapeSequencesAreNotInterpreted) {
  win_clear();
  win_puts("\x1B[2J\x1B[H");
  // All seven bytes of the two sequences take one cell each, which leaves the cursor in column 8.
  EXPECT_EQ(row_text(1), "\x1B[2J\x1B[H");
  expect_cursor(8, 1);
}

TEST_F(WindowTest, ClearBlanksEveryCellInTheCurrentAttributeAndHomes) {
  mark_rows();
  win_gotoxy(30, 12);
  win_textcolor(14);
  win_textbackground(1);

  win_clear();

  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(screen_row(r), std::string(80, ' ')) << "row " << r;
    // An assertion here stops at the first wrong cell; otherwise a bad clear could report 2000 of
    // them.
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(attr_at(r, c), 0x1E) << r << "," << c;
  }
  expect_cursor(1, 1);
}

TEST_F(WindowTest, ColoursApplyOnlyToWhatIsWrittenAfterwards) {
  win_clear();
  win_putc('a');
  win_textcolor(15);
  win_textbackground(7);
  win_putc('b');
  EXPECT_EQ(attr_at(1, 1), 0x07);
  // 0x7F is background 7 times 16 plus text colour 15. The window keeps the background already
  // shifted, hence 0x70.
  EXPECT_EQ(attr_at(1, 2), 0x7F);
  EXPECT_EQ(win.background, 0x70);
}

TEST_F(WindowTest, PrintfShowsTheMessageAndStartsANewLine) {
  win_clear();
  win_gotoxy(5, 3);
  win_printf("Unable to open %s\r\n", "ABC");
  EXPECT_EQ(row_text(3), "    Unable to open ABC");
  expect_cursor(1, 4);
}

TEST_F(WindowTest, PrintfLoneLineFeedOnlyMovesDown) {
  win_clear();
  // "12" and "0A" fill columns 1 to 4. The line feed keeps column 5, so the 7 stands behind four
  // blanks on row 2.
  win_printf("%d%02X\n%u", 12, 0xA, 7u);
  EXPECT_EQ(row_text(1), "120A");
  EXPECT_EQ(row_text(2), "    7");
  expect_cursor(6, 2);
}

// The letters repeat every 26 and a row has 80, so neighbouring rows start with different letters
// (row 2 with 'c') and a lost or doubled row shows.
std::string long_text(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

TEST_F(WindowTest, PrintfShowsATextLongerThanTheBufferWhole) {
  // The final bar marks the very end of the 1501 characters. Rows 1 to 18 take 1440 of them and 61
  // go to row 19, so the cursor ends in column 62.
  const std::string text = long_text(1500) + "|";
  win_clear();

  win_printf("%s", text.c_str());

  expect_text_from_home(text);
  EXPECT_EQ(row_text(20), "");
  expect_cursor(1501 % 80 + 1, 1501 / 80 + 1);
}

TEST_F(WindowTest, PrintfCutsTheTextToTheBufferWhenTheHeapIsExhausted) {
  pc::MachineConfig small;
  // Too little heap for a text of 1500 characters, so win_printf has only its fixed buffer to work
  // with.
  small.heap_bytes = 512;
  rebuild(small);
  win_reset();
  const std::string text = long_text(1500);
  win_clear();

  win_printf("%s", text.c_str());

  // One byte of the buffer is needed for the NUL, so 1023 characters appear: 12 full rows and 63
  // on row 13, with the cursor in column 64.
  expect_text_from_home(text.substr(0, WIN_PRINT_BUFFER_SIZE - 1));
  expect_cursor(1023 % 80 + 1, 1023 / 80 + 1);
}

TEST_F(WindowTest, PutsStopsAtTheNul) {
  win_clear();
  // Written as an array so that there is text behind the first NUL which must not be shown.
  const char text[] = {'a', 'b', '\0', 'c', '\0'};
  win_puts(text);
  EXPECT_EQ(row_text(1), "ab");
}

TEST_F(WindowTest, WindowCursorOverridesAHardwareCursorMovedBehindItsBack) {
  win_clear();
  win_gotoxy(10, 5);
  PcRegs r;
  // Function 02h of the video BIOS sets the cursor, with row and column counted from 0 in DX. It
  // moves the hardware cursor without the window knowing.
  r.ax = 0x0200;
  r.dx = PcRegs::pair(20, 60);  // row 21, column 61
  pc_int86(0x10, r);
  EXPECT_EQ(cursor_col(), 61);
  EXPECT_EQ(cursor_row(), 21);

  win_putc('Q');

  EXPECT_EQ(screen_row(5)[9], 'Q');
  // The character goes to the window's own position, column 10 of row 5, and writing it brings the
  // hardware cursor back in step.
  expect_cursor(11, 5);
}

}  // namespace
