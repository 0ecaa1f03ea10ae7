// The receive step: bytes from the ring onto the screen, into the history
// and into the capture file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "pc/pc.h"
#include "screen/rx_display.h"
#include "screen/scrollback.h"
#include "screen/window.h"
#include "serial/com.h"
#include "support/program_fixture.h"
#include "transfer/capture.h"

namespace {

// Drives rx_display the way the program does: bytes travel through the serial interrupt into
// rx_ring, and each call takes one of them to the screen, the history and, while capture_file is
// open, the file. Tests judge the result from video memory and scrollback.
class RxDisplayTest : public test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    reset_program();
    video_seg = machine->video_segment();
    use_test_port();
    com_open();
    ASSERT_NO_FATAL_FAILURE(allocate_scrollback());
    // A second copy of the pointer, because a test may set scrollback.store to null and the memory
    // must still be freed.
    block = scrollback.store;
    win_clear();
  }
  // A failed assertion can end a test before it closes its capture file, so the file is closed
  // here when the pointer is still set. The history block is freed before scrollback_reset drops
  // the pointer to it.
  void TearDown() override {
    if (capture_file != nullptr) pc_fclose(capture_file);
    capture_file = nullptr;
    pc_farfree(block);
    scrollback_reset();
    MachineTest::TearDown();
  }

  // The far end sends `bytes`; the serial interrupt puts them in the ring.
  void receive(const std::string& bytes) {
    line.push(bytes);
    // The fill level to wait for, counted from what the ring already holds: with 3 bytes unread
    // and 5 sent, want is 8.
    const int want = RX_RING_SIZE - rx_ring.free_count + static_cast<int>(bytes.size());
    // The limit on the rounds turns a byte that never arrives into a failed assertion instead of
    // an endless loop.
    for (int i = 0; i < 100000 && RX_RING_SIZE - rx_ring.free_count < want; ++i) deliver();
    ASSERT_EQ(RX_RING_SIZE - rx_ring.free_count, want);
  }
  // Receives `bytes` and runs the receive step once for each of them.
  void show(const std::string& bytes) {
    receive(bytes);
    // The cast keeps 0xFF apart from the empty ring: it is compared as 255, while -1 means that no
    // byte was there.
    for (char c : bytes) ASSERT_EQ(rx_display(), static_cast<uint8_t>(c));
  }
  static std::string history(int n) {
    const uint8_t* p = scrollback_line(static_cast<int16_t>(n));
    return p == nullptr ? std::string("<null>") : std::string(reinterpret_cast<const char*>(p), 80);
  }
  // The text may be at most 80 characters long, or the count of blanks would wrap around.
  static std::string padded(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
  }

  uint8_t* block = nullptr;
};

TEST_F(RxDisplayTest, EmptyRingChangesNothing) {
  capture_file = pc_fopen("cap.bin", "wb");
  ASSERT_NE(capture_file, nullptr);
  // In column 80 a printable byte would complete the row and store it, so this is where a step
  // without a byte must be seen to store nothing.
  win_gotoxy(80, 7);
  const std::string before(reinterpret_cast<const char*>(machine->video_cells()), 4000);

  EXPECT_EQ(rx_display(), -1);

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine->video_cells()), 4000), before);
  EXPECT_EQ(scrollback.line_count, 0);
  EXPECT_EQ(cursor_col1(), 80);
  EXPECT_EQ(cursor_row1(), 7);
  pc_fclose(capture_file);
  // Set to null so that TearDown does not close the file a second time.
  capture_file = nullptr;
  EXPECT_EQ(read_file("cap.bin"), "");
}

TEST_F(RxDisplayTest, ALineIsStoredWhenItsLineFeedArrives) {
  show("Hello\r");
  EXPECT_EQ(scrollback.line_count, 0);

  show("\n");

  EXPECT_EQ(scrollback.line_count, 1);
  EXPECT_EQ(history(0), padded("Hello"));
  EXPECT_EQ(row_text(1), "Hello");
  EXPECT_EQ(cursor_col1(), 1);
  EXPECT_EQ(cursor_row1(), 2);
}

TEST_F(RxDisplayTest, LineFeedOnAnEmptyRowStoresBlanks) {
  // The row is stored because the line feed leaves it, not because it holds text.
  show("\n");
  EXPECT_EQ(history(0), std::string(80, ' '));
}

TEST_F(RxDisplayTest, TheBottomRowIsStoredBeforeItScrollsAway) {
  // On row 25 the line feed scrolls, so the text ends up on row 24 and row 25 is blank. Storing
  // row 25 after the scroll would put blanks in the history.
  win_gotoxy(1, 25);
  show("last\r\n");
  EXPECT_EQ(history(0), padded("last"));
  EXPECT_EQ(row_text(24), "last");
  EXPECT_EQ(row_text(25), "");
}

TEST_F(RxDisplayTest, MoreLinesThanTheScreenHoldsAreAllKept) {
  for (int i = 0; i < 30; ++i) show("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(scrollback.line_count, 30);
  EXPECT_EQ(history(0), padded("line 29"));
  EXPECT_EQ(history(29), padded("line 0"));
  EXPECT_EQ(row_text(1), "line 6");
  EXPECT_EQ(row_text(24), "line 29");
  EXPECT_EQ(cursor_row1(), 25);
}

TEST_F(RxDisplayTest, AFullLineStoresTwoRows) {
  const std::string full = std::string(40, 'x') + std::string(40, 'y');
  // 79 characters leave the cursor in column 80 of the same row, so nothing is stored yet.
  show(full.substr(0, 79));
  EXPECT_EQ(scrollback.line_count, 0);

  show(full.substr(79));  // the 80th, in column 80
  EXPECT_EQ(scrollback.line_count, 1);
  EXPECT_EQ(history(0), full);

  // The 80th character has already wrapped the cursor to row 2. The line feed now leaves that
  // blank row, which becomes the second stored line.
  show("\r\n");
  EXPECT_EQ(scrollback.line_count, 2);
  EXPECT_EQ(history(1), full);
  EXPECT_EQ(history(0), std::string(80, ' '));
  EXPECT_EQ(screen_row(1), full);
  EXPECT_EQ(cursor_row1(), 3);
}

// The cursor waits in column 80 after 79 characters. Backspace takes it to column 79 of the same
// row, so no row has been left.
TEST_F(RxDisplayTest, BackspaceInColumn80StoresNothing) {
  show(std::string(79, 'b'));
  show("\b");
  EXPECT_EQ(scrollback.line_count, 0);
  EXPECT_EQ(cursor_col1(), 79);
  EXPECT_EQ(screen_row(1), std::string(79, 'b') + " ");
}

// Only trailing blanks are dropped; the eight blanks that a tab leaves before a text are part of
// the expected value.
struct RowEndCase {
  std::string bytes;
  std::vector<std::string> stored;  // the history, oldest first, blanks dropped
  std::string row1, row2;           // the screen afterwards, blanks dropped
};

class RxRowEndTest : public RxDisplayTest, public ::testing::WithParamInterface<RowEndCase> {};

// Each row the received text leaves is stored once, exactly as the screen
// shows it, and no byte that draws nothing there lands in column 80.
TEST_P(RxRowEndTest, EachRowIsStoredOnceAsShown) {
  const RowEndCase& c = GetParam();
  show(c.bytes);
  std::vector<std::string> stored;
  for (int n = scrollback.line_count - 1; n >= 0; --n) {
    std::string line = history(n);
    // For a blank line find_last_not_of gives npos, and npos + 1 is 0, so the whole line is erased
    // and an empty string remains.
    line.erase(line.find_last_not_of(' ') + 1);
    stored.push_back(line);
  }
  EXPECT_EQ(stored, c.stored);
  EXPECT_EQ(row_text(1), c.row1);
  EXPECT_EQ(row_text(2), c.row2);
}

const std::string c79(79, 'c');
// After 79 characters the next byte meets column 80. A bell draws nothing, so one row is stored.
// The byte 0x01 takes two cells: '^' completes row 1 and 'A' starts row 2, so two rows are stored.
// A tab there, or from column 75, goes to column 9 of the next row and leaves the first row as it
// was.
INSTANTIATE_TEST_SUITE_P(
    Column80, RxRowEndTest,
    ::testing::Values(
        RowEndCase{c79 + "\r\n", {c79}, c79, ""},
        RowEndCase{c79 + "\x07\r\n", {c79}, c79, ""},
        RowEndCase{c79 + "\r", {}, c79, ""},
        RowEndCase{c79 + "\x01\r\n", {c79 + "^", "A"}, c79 + "^", "A"},
        RowEndCase{c79 + "\tx\r\n", {c79, "        x"}, c79, "        x"},
        RowEndCase{c79 + "z\r\n", {c79 + "z", ""}, c79 + "z", ""},
        RowEndCase{std::string(78, 'c') + "\x02\r\n", {std::string(78, 'c') + "^B", ""},
                   std::string(78, 'c') + "^B", ""},
        RowEndCase{std::string(74, 'c') + "\tx\r\n", {std::string(74, 'c'), "        x"},
                   std::string(74, 'c'), "        x"}));

TEST_F(RxDisplayTest, TheLastCellKeepsItsAttribute) {
  win_textcolor(14);
  win_textbackground(1);
  win_clear();
  win_textcolor(7);
  win_textbackground(0);
  win_gotoxy(80, 3);
  show("\r");
  // 0x1E is 14 on background 1, from the clear. A blank drawn in the last cell by the carriage
  // return would have changed it to 0x07.
  EXPECT_EQ(attr_at(3, 80), 0x1E);
}

TEST_F(RxDisplayTest, ControlBytesAndTabsAreStoredAsShown) {
  // The literal is split because a hex escape takes every hex digit that follows, and "cd" would
  // become part of it. "ab^Acd" fills columns 1 to 6, and the tab moves from column 7 to 9, which
  // leaves two blanks before 'z'.
  show("ab\x01" "cd\tz\r\n");
  EXPECT_EQ(history(0), padded("ab^Acd  z"));
}

TEST_F(RxDisplayTest, ProgramTextOnTheRowIsStoredWithTheLineFeed) {
  // This text never passes through the ring, so it can reach the history only if the row is taken
  // from the screen.
  win_printf("Remote> ");
  show("ok\n");
  EXPECT_EQ(history(0), padded("Remote> ok"));
}

TEST_F(RxDisplayTest, CaptureGetsEveryByteUnchanged) {
  capture_file = pc_fopen("cap.bin", "wb");
  ASSERT_NE(capture_file, nullptr);
  // The NUL is added as a character because a string literal converted to std::string ends at its
  // first NUL.
  const std::string bytes = std::string("A\r\n\x07\b\x1B[0m\x01") + '\0' + "\xFF";

  show(bytes);

  pc_fclose(capture_file);
  capture_file = nullptr;
  EXPECT_EQ(read_file("cap.bin"), bytes);
}

TEST_F(RxDisplayTest, WithoutAHistoryBlockTheBytesAreStillShown) {
  scrollback.store = nullptr;
  show("one\r\n");
  EXPECT_EQ(scrollback.line_count, 0);
  EXPECT_EQ(row_text(1), "one");
}

}  // namespace
