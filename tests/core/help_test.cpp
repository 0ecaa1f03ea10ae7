#include "core/help.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/keyboard.h"
#include "pc/pc.h"
#include "screen/screen_stack.h"
#include "screen/window.h"
#include "support/machine_fixture.h"

namespace {

// Once armed, holds its keys back until the machine has shown a frame,
// and keeps that frame: what the user saw while the help waited.
class KeysAfterAFrame : public test::ScriptedKeys {
 public:
  explicit KeysAfterAFrame(const test::RecordingDisplay& display) : display_(display) {}
  void arm() { armed_at_ = display_.frames; }
  bool next(pc::KeyEvent& k) override {
    if (display_.frames <= armed_at_ || pending() == 0) return false;
    if (!seen) {
      std::memcpy(seen_cells, display_.last, sizeof seen_cells);
      seen_row = display_.cursor_row + 1;
      seen_col = display_.cursor_col + 1;
      seen = true;
    }
    return ScriptedKeys::next(k);
  }
  std::string seen_text(int r) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(seen_cells[(r - 1) * 160 + c * 2]));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  }
  bool seen = false;
  uint8_t seen_cells[4000] = {};
  int seen_row = 0, seen_col = 0;

 private:
  const test::RecordingDisplay& display_;
  int armed_at_ = 1 << 30;
};

class HelpTest : public test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    build(pc::MachineConfig{});
  }
  void TearDown() override {
    while (scr_depth() > 0) scr_pop();
    MachineTest::TearDown();
  }
  void build(const pc::MachineConfig& config) {
    machine.reset();
    held = std::make_unique<KeysAfterAFrame>(display);
    machine = std::make_unique<pc::Machine>(config, *lines, *held, display, system);
    config_reset();
    video_seg = machine->video_segment();
    win_reset();
    kbd_reset();
    kbd_read();  // the first read empties the keyboard buffer: done before keys are typed
    scr_reset();
  }
  // A terminal screen with text in several colours, the cursor in the
  // middle of a row, the configured colours in force.
  void show_terminal() {
    for (int16_t r = 1; r <= 25; r += 3) {
      win_textcolor(static_cast<int16_t>(r % 16));
      win_gotoxy(1, r);
      win_printf("terminal row %d", r);
    }
    win_textcolor(14);
    win_textbackground(1);
    win_gotoxy(45, 9);
  }
  std::vector<uint8_t> cells() {
    const uint8_t* v = machine->video_cells();
    return {v, v + 4000};
  }

  std::unique_ptr<KeysAfterAFrame> held;
};

TEST_F(HelpTest, AnyKeyClosesTheHelpAndGivesTheScreenBackUnsent) {
  struct Close {
    const char* what;
    uint8_t scan, ch;
  };
  const Close closers[] = {{"a letter", 0x1E, 'a'}, {"Escape", 0x01, 27}, {"F9", 0x43, 0}, {"Alt/X", 0x2D, 0}};
  for (const Close& k : closers) {
    SCOPED_TRACE(k.what);
    build(pc::MachineConfig{});
    show_terminal();
    std::vector<uint8_t> before = cells();
    held->key(k.scan, k.ch, false, k.ch == 0 && k.scan == 0x2D);

    held->arm();
    EXPECT_EQ(run_until_exit([] { show_help(); }), -1) << "the key has no other effect";

    EXPECT_TRUE(held->seen) << "the help waited for the key";
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(cursor_col1(), 45);
    EXPECT_EQ(cursor_row1(), 9);
    EXPECT_EQ(scr_depth(), 0);
    EXPECT_EQ(kbd_read(), KEY_NONE) << "the key was consumed";
    EXPECT_EQ(line.sent(), "");
    EXPECT_EQ(win.text_color, 14);
    EXPECT_EQ(win.background, 16);
  }
}

TEST_F(HelpTest, TheHelpShowsTheKeysAndSettingsInTheWindowColours) {
  show_terminal();
  held->type("x");
  held->arm();
  show_help();

  ASSERT_TRUE(held->seen);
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
  for (int r = 1; r <= 9; ++r) EXPECT_EQ(held->seen_text(r), want[r - 1]) << "row " << r;
  int press_row = 0;
  for (int r = 10; r <= 25; ++r)
    if (held->seen_text(r) == "Press a key to continue") press_row = r;
  ASSERT_GT(press_row, 10) << "the settings come between the keys and the prompt";
  EXPECT_NE(held->seen_text(10), "") << "the settings follow the key lines";
  EXPECT_EQ(held->seen_row, press_row);
  EXPECT_EQ(held->seen_col, 24) << "the cursor waits behind the prompt";
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(held->seen_cells[i * 2 + 1], 0x1E) << "cell " << i;
}

TEST_F(HelpTest, WithoutMemoryToSaveTheScreenTheHelpIsNotShown) {
  pc::MachineConfig small;
  small.heap_bytes = sizeof(SavedScreen) / 2;
  build(small);
  show_terminal();
  win_gotoxy(1, 20);
  held->type("a");
  held->arm();

  show_help();

  EXPECT_EQ(row_text(20), "Not enough memory to save the screen");
  EXPECT_EQ(row_text(1), "terminal row 1") << "the terminal screen is kept";
  EXPECT_EQ(scr_depth(), 0);
  EXPECT_FALSE(held->seen);
  EXPECT_EQ(held->pending(), 1u) << "no key was waited for";
}

}  // namespace
