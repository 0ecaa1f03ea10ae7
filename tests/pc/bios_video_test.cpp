/*
 * Drives the BIOS video service, int 10h, and the display bits of int 11h with register values,
 * then looks at what they left: character and attribute pairs in video memory, the cursor in the
 * data area at segment 40h, and the returned registers. BIOS rows and columns count from 0, but
 * the row and column arguments of the fixture's screen helpers count from 1, so goto_rc(2, 78) is
 * seen as row 3, column 79. The last test makes the same calls through pc_int86 and int86_general
 * and compares the results.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/pc.h"
#include "pc_test_util.h"
#include "support/machine_fixture.h"

namespace {

using pctest::int86;

class BiosVideoTest : public test::MachineTest {
 protected:
  void teletype(const std::string& s) {
    // Going through uint8_t keeps a character of 80h or more from sign-extending into AH and
    // changing the function number.
    for (char c : s) int86(0x10, static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)));
  }
  // DX carries the position with the row in DH and the column in DL; BH = 0 selects page 0.
  void goto_rc(int row, int col) { int86(0x10, 0x0200, 0, 0, PcRegs::pair(static_cast<uint8_t>(row), static_cast<uint8_t>(col))); }
};

TEST_F(BiosVideoTest, ScreenStartsBlankInGreyOnBlackWithTheCursorHome) {
  EXPECT_EQ(machine->video_segment(), 0xB800);
  // 80 x 25 cells of two bytes make 4000, with the character at the even offset and its attribute
  // at the odd one. ASSERT stops at the first wrong cell instead of reporting up to 2000 of them.
  for (int i = 0; i < 4000; i += 2) {
    ASSERT_EQ(machine->video_cells()[i], ' ');
    ASSERT_EQ(machine->video_cells()[i + 1], 0x07);
  }
  EXPECT_EQ(machine->cursor_row(), 0);
  EXPECT_EQ(machine->cursor_col(), 0);
  EXPECT_EQ(pc_peekw(0x40, 0x4A), 80);
}

TEST_F(BiosVideoTest, SetAndGetCursorThroughTheDataArea) {
  goto_rc(12, 34);
  EXPECT_EQ(machine->cursor_row(), 12);
  EXPECT_EQ(machine->cursor_col(), 34);
  // The low byte of the cursor word is the column and the high byte the row, the same layout as
  // DX.
  EXPECT_EQ(pc_peekb(0x40, 0x50), 34);
  EXPECT_EQ(pc_peekb(0x40, 0x51), 12);
  const PcRegs r = int86(0x10, 0x0300);
  EXPECT_EQ(r.dh(), 12);
  EXPECT_EQ(r.dl(), 34);
  EXPECT_EQ(r.cx, 0x0607);
  int86(0x10, 0x0200, 0x0100, 0, 0x0101);  // page 1: page 0's cursor stays
  EXPECT_EQ(machine->cursor_row(), 12);
}

TEST_F(BiosVideoTest, WriteCharacterRepeatsWithoutMovingTheCursor) {
  goto_rc(2, 78);
  // Three cells from column 78 fill columns 78 and 79 and run on into column 0 of the next row.
  int86(0x10, 0x0941, 0x001E, 3);
  EXPECT_EQ(screen_row(3).substr(78), "AA");
  EXPECT_EQ(screen_row(4)[0], 'A');
  EXPECT_EQ(attr_at(3, 79), 0x1E);
  EXPECT_EQ(attr_at(4, 1), 0x1E);
  EXPECT_EQ(screen_row(4)[1], ' ');
  EXPECT_EQ(cursor_row1(), 3);
  EXPECT_EQ(cursor_col1(), 79);
  goto_rc(24, 79);
  int86(0x10, 0x0942, 0x0007, 500);  // never beyond the screen
  EXPECT_EQ(screen_row(25)[79], 'B');
}

TEST_F(BiosVideoTest, ScrollUpMovesTheWindowAndBlanksInTheGivenAttribute) {
  // Row r is filled with the letter 'a' + r, so any row that moves can be told by its letter.
  for (int r = 0; r < 25; ++r) {
    goto_rc(r, 0);
    int86(0x10, static_cast<uint16_t>(0x0900 | ('a' + r)), 0x0007, 80);
  }
  // The window covers rows 1 to 5 (b to f) and columns 10 to 19. Two lines up leaves d, e, f and
  // then two blank rows in attribute 17h, taken from BH.
  int86(0x10, 0x0602, 0x1700, PcRegs::pair(1, 10), PcRegs::pair(5, 19));
  // One cell on each side of the window is included, to show that its neighbours keep their b.
  EXPECT_EQ(screen_row(2).substr(9, 12), "bdddddddddd" + std::string("b"));
  EXPECT_EQ(screen_row(4).substr(10, 10), std::string(10, 'f'));
  EXPECT_EQ(screen_row(5).substr(10, 10), std::string(10, ' '));
  EXPECT_EQ(screen_row(6).substr(10, 10), std::string(10, ' '));
  EXPECT_EQ(attr_at(6, 11), 0x17);
  EXPECT_EQ(attr_at(6, 10), 0x07);
  EXPECT_EQ(screen_row(7), std::string(80, 'g'));

  int86(0x10, 0x0600, 0x1E00, 0, PcRegs::pair(24, 79));  // AL = 0: blank all
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row_text(r), "");
  EXPECT_EQ(attr_at(25, 80), 0x1E);
}

// Whole rows between other rows: what lies above and below stays.
TEST_F(BiosVideoTest, ScrollUpOfFullWidthRowsKeepsTheRowsAroundThem) {
  for (int r = 0; r < 25; ++r) {
    goto_rc(r, 0);
    int86(0x10, static_cast<uint16_t>(0x0900 | ('a' + r)), 0x0007, 80);
  }
  // Rows 3 to 7 hold d to h; after two lines up they hold f, g, h and two blanks, while c above
  // and i below stay.
  int86(0x10, 0x0602, 0x3100, PcRegs::pair(3, 0), PcRegs::pair(7, 79));
  const std::string rows[] = {"a", "b", "c", "f", "g", "h", "", "", "i"};
  for (int r = 1; r <= 9; ++r)
    EXPECT_EQ(row_text(r), rows[r - 1].empty() ? "" : std::string(80, rows[r - 1][0])) << "row " << r;
  EXPECT_EQ(attr_at(7, 1), 0x31);
  EXPECT_EQ(attr_at(8, 80), 0x31);
  EXPECT_EQ(attr_at(9, 1), 0x07);
  EXPECT_EQ(attr_at(6, 80), 0x07);
}

TEST_F(BiosVideoTest, TeletypeHandlesControlsWrapsAndScrolls) {
  // Backspace only moves the cursor left, and the c then overwrites the b.
  teletype("ab\bc");
  EXPECT_EQ(row_text(1), "ac");
  teletype("\r");
  EXPECT_EQ(cursor_col1(), 1);
  teletype("\b");
  EXPECT_EQ(cursor_col1(), 1);
  // A line feed goes down a row and keeps the column; the column is 1 here because of the earlier
  // CR.
  teletype("\n\n");
  EXPECT_EQ(cursor_row1(), 3);
  EXPECT_EQ(cursor_col1(), 1);
  teletype("\a");
  EXPECT_EQ(display.bells, 1);
  EXPECT_EQ(cursor_col1(), 1);

  goto_rc(24, 79);
  int86(0x10, 0x0920, 0x004F, 1);  // the cell's attribute stays and feeds the new line
  // Writing the last cell carries the cursor past the end, which scrolls the screen one row: the Z
  // ends up in row 24 and the cursor at the start of row 25.
  teletype("Z");
  EXPECT_EQ(cursor_row1(), 25);
  EXPECT_EQ(cursor_col1(), 1);
  EXPECT_EQ(screen_row(24)[79], 'Z');
  EXPECT_EQ(attr_at(24, 80), 0x4F);
  EXPECT_EQ(row_text(2), "");  // "ac" scrolled from row 1 off the top
  EXPECT_EQ(row_text(1), "");
  EXPECT_EQ(attr_at(25, 1), 0x07);
}

TEST_F(BiosVideoTest, EquipmentWordNamesTheDisplay) {
  // Bits 4 and 5 give the initial display mode: 20h is 80-column colour, 30h is monochrome.
  EXPECT_EQ(int86(0x11, 0).ax & 0x30, 0x20);
  pc::MachineConfig mono;
  mono.mono = true;
  rebuild(mono);
  EXPECT_EQ(int86(0x11, 0).ax & 0x30, 0x30);
  EXPECT_EQ(machine->video_segment(), 0xB000);
  EXPECT_EQ(machine->video_cells(), pc_ptr(0xB000, 0));
  EXPECT_EQ(int86(0x10, 0x0300).cx, 0x0B0C);
  int86(0x10, 0x0E41);
  EXPECT_EQ(*pc_ptr(0xB000, 0), 'A');
}

}  // namespace

// The calls made for every received byte take a direct path; from any
// state, it must leave registers, the data area and video memory exactly
// as the general BIOS path does.
TEST_F(BiosVideoTest, TheDirectPathsAnswerAsTheGeneralOnes) {
  struct Call {
    uint8_t intno;
    uint16_t ax, bx, cx, dx;
  };
  // Beside the plain calls stand cases off the common path: a cursor at row 30, column 90, pages 3
  // and 9, a repeat count of 3 and a write to page 1.
  const Call calls[] = {
      {0x10, 0x0200, 0, 0, PcRegs::pair(12, 40)}, {0x10, 0x0200, 0, 0, PcRegs::pair(30, 90)},
      {0x10, 0x0200, 0x0300, 0, PcRegs::pair(1, 2)}, {0x10, 0x0300, 0, 0, 0},
      {0x10, 0x0300, 0x0900, 0, 0},                 {0x10, 0x0941, 0x001E, 1, 0},
      {0x10, 0x0942, 0x001E, 3, 0},                 {0x10, 0x0943, 0x011E, 1, 0},
      {0x16, 0x0100, 0, 0, 0},                      {0x16, 0x1100, 0, 0, 0},
  };
  // Cursors inside and beyond the screen; an empty and a filled key buffer.
  const uint16_t cursors[] = {PcRegs::pair(0, 0), PcRegs::pair(24, 79), PcRegs::pair(27, 85)};
  for (const Call& c : calls) {
    for (uint16_t cursor : cursors) {
      for (bool key : {false, true}) {
        std::vector<uint8_t> after[2];
        PcRegs out[2];
        // The index is the path: 0 goes through pc_int86 and 1 calls int86_general directly.
        for (int general = 0; general < 2; ++general) {
          rebuild(pc::MachineConfig{});  // the same state for both paths
          // Poked straight into the data area, so that a position such as row 27, column 85 is in
          // place whatever function 02h would do with it.
          pc_pokew(0x40, 0x50, cursor);
          pc_pokew(0x40, 0x52, 0x0102);  // page 1's cursor
          if (key) {
            PcRegs store;
            store.ax = 0x0500;
            store.cx = 0x1E61;
            pc_int86(0x16, store);
          }
          PcRegs r;
          r.ax = c.ax;
          r.bx = c.bx;
          r.cx = c.cx;
          r.dx = c.dx;
          if (general)
            pc::int86_general(machine->impl(), c.intno, r);
          else
            pc_int86(c.intno, r);
          out[general] = r;
          // Copied out because the next rebuild starts the machine afresh; 100h bytes of data area
          // and 4000 of video memory are then compared as one block.
          after[general].assign(pc_ptr(0x40, 0), pc_ptr(0x40, 0) + 0x100);
          after[general].insert(after[general].end(), machine->video_cells(), machine->video_cells() + 4000);
        }
        SCOPED_TRACE(testing::Message() << "int " << std::hex << int(c.intno) << " ax " << c.ax << " bx " << c.bx
                                        << " cx " << c.cx << " cursor " << cursor << " key " << key);
        EXPECT_EQ(out[0].ax, out[1].ax);
        EXPECT_EQ(out[0].cx, out[1].cx);
        EXPECT_EQ(out[0].dx, out[1].dx);
        EXPECT_EQ(out[0].zf, out[1].zf);
        EXPECT_EQ(after[0], after[1]);
      }
    }
  }
}
