/*
 * Checks that the help appears over the terminal screen, waits for one key and puts the screen,
 * cursor and colours back. While show_help() waits, the hook set in prepare() records the screen
 * at the first wait and types the closing key at the second; the tests then compare that record
 * and the restored screen. What a test wants done during the help goes into first_wait or
 * closing_key before the call. A rebuilt machine needs prepare() again.
 */
#include "core/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_fixture.h"
#include "pc/pc.h"
#include "screen/rx_display.h"

namespace {

// The help waits for its key with the idle call: at the first wait the
// test looks at the screen, at the second it types the key.
class HelpTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    prepare();
  }
  // A test that fails midway may leave a screen saved, so the saved screens are popped before the
  // base class's own teardown.
  void TearDown() override {
    while (scr_depth() > 0) scr_pop();
    CoreTest::TearDown();
  }
  void prepare() {
    kbd_read();  // the first read empties the keyboard buffer: done before keys are typed
    show_terminal();
    waits = 0;
    system.during_wait = [this] {
      ++waits;
      if (waits == 1) {
        // Recorded before first_wait runs, so the picture is the help as it was drawn.
        seen = cells();
        seen_row = cursor_row1();
        seen_col = cursor_col1();
        first_wait();
      } else if (waits == 2) {
        closing_key();
      }
    };
  }
  // A terminal screen with text in several colours, the cursor in the
  // middle of a row, the configured colours in force.
  void show_terminal() {
    for (int16_t r = 1; r <= 25; r += 3) {
      win_textcolor(static_cast<int16_t>(r % 16));
      win_gotoxy(1, r);
      win_printf("terminal row %d", r);
    }
    // The loop left colour 9 in force; 14 on 1 and the cursor at column 45, row 9 are what the
    // tests expect back.
    win_textcolor(14);
    win_textbackground(1);
    win_gotoxy(45, 9);
  }
  std::vector<uint8_t> cells() {
    const uint8_t* v = machine->video_cells();
    return {v, v + 4000};
  }
  // A row is 160 bytes, character and attribute in turn: row 2 starts at byte 160, and the step of
  // 2 passes over the attributes.
  std::string seen_text(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(seen[(r - 1) * 160 + c * 2]));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  }

  std::function<void()> first_wait = [] {};
  std::function<void()> closing_key = [this] { keys.type("x"); };
  int waits = 0;
  std::vector<uint8_t> seen;
  int seen_row = 0, seen_col = 0;
};

TEST_F(HelpTest, AnyKeyClosesTheHelpAndGivesTheScreenBackUnsent) {
  struct Close {
    const char* what;
    uint8_t scan, ch;
    bool alt;
  };
  const Close closers[] = {
      {"a letter", 0x1E, 'a', false}, {"Escape", 0x01, 27, false}, {"F9", 0x43, 0, false}, {"Alt/X", 0x2D, 0, true}};
  for (const Close& k : closers) {
    SCOPED_TRACE(k.what);
    rebuild_with(pc::MachineConfig{});
    prepare();
    closing_key = [&] { keys.key(k.scan, k.ch, false, k.alt); };
    std::vector<uint8_t> before = cells();

    // -1 means that no exit took place, which matters for Alt/X: at the terminal that key ends the
    // program.
    EXPECT_EQ(run_until_exit([] { show_help(); }), -1) << "the key has no other effect";

    EXPECT_GE(waits, 2) << "the help waited for the key";
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(cursor_col1(), 45);
    EXPECT_EQ(cursor_row1(), 9);
    EXPECT_EQ(scr_depth(), 0);
    EXPECT_EQ(kbd_read(), KEY_NONE) << "the key was consumed";
    EXPECT_EQ(line.sent(), "");
    EXPECT_TRUE(system.programs_run.empty());
    EXPECT_EQ(win.text_color, 14);
    // The background is kept shifted into the attribute's upper half: 1 * 16 = 16.
    EXPECT_EQ(win.background, 16);
  }
}

TEST_F(HelpTest, TheHelpShowsTheKeysAndSettingsInTheWindowColours) {
  config.port_base = 0x2F8;
  config.irq = 3;
  config.speed = 2400;
  show_help();

  ASSERT_GE(waits, 2);
  const char* const want[] = {
      "F1    This display              F2    Receive YAPP",
      "F3    Send YAPP                 F4    Capture to file",
      "F5    Send ASCII file           F6    End capture",
      "F7    Forward from file         F8    Send password",
      "F9    DOS SHELL                 F10   Poll for msgs          Alt/X Terminate",
      "",
      "The arrow keys, Page Up, Page Down, Home and End may be used to scroll",
      "thru the last 800 lines. Use Escape to exit scrolling. Use F1 for this help.",
      "",
  };
  for (int r = 1; r <= 9; ++r) EXPECT_EQ(seen_text(r), want[r - 1]) << "row " << r;
  EXPECT_NE(seen_text(11).find("Port 2F8 Int 3 Speed 2400"), std::string::npos) << seen_text(11);
  int press_row = 0;
  for (int r = 10; r <= 25; ++r)
    if (seen_text(r) == "Press a key to continue") press_row = r;
  ASSERT_GT(press_row, 11) << "the prompt follows the settings";
  EXPECT_EQ(seen_row, press_row);
  // The prompt has 23 characters, so the cursor is in column 24.
  EXPECT_EQ(seen_col, 24) << "the cursor waits behind the prompt";
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(seen[i * 2 + 1], 0x1E) << "cell " << i;
}

// The help takes nothing from the receive ring: what arrives meanwhile is
// shown afterwards, where the terminal's cursor was.
TEST_F(HelpTest, BytesReceivedDuringTheHelpAreShownAfterIt) {
  config.port_base = 0x3F8;
  config.irq = 4;
  config.speed = 9600;
  com_open();
  first_wait = [this] { line.push("while the help was up"); };
  show_help();

  // rx_display() gives -1 once the ring is empty; the 21 counted bytes are the pushed text.
  int shown = 0;
  while (rx_display() != -1) ++shown;
  EXPECT_EQ(shown, 21);
  // substr counts from 0, so 44 is column 45, where show_terminal() left the cursor.
  EXPECT_EQ(screen_row(9).substr(44, 21), "while the help was up");
}

TEST_F(HelpTest, WithoutMemoryToSaveTheScreenTheHelpIsNotShown) {
  pc::MachineConfig small;
  // Half of what one saved screen takes, so the save has to fail.
  small.heap_bytes = sizeof(SavedScreen) / 2;
  rebuild_with(small);
  prepare();
  // show_terminal() writes rows 1, 4, 7 and so on to 25, so row 20 is free for the message.
  win_gotoxy(1, 20);

  show_help();

  EXPECT_EQ(waits, 0) << "no key was waited for";
  EXPECT_EQ(row_text(20), "Not enough memory to save the screen");
  EXPECT_EQ(row_text(1), "terminal row 1") << "the terminal screen is kept";
  EXPECT_EQ(scr_depth(), 0);
}

}  // namespace
