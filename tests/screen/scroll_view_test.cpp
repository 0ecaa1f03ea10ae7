/*
 * Runs the history viewer on typed keys and checks the screen, cursor, bells and saves it leaves
 * behind. A test stores numbered lines, then view passes the first key to scroll_view as its
 * argument and queues the others beforehand. A script ending in Alt/X gives 0 and leaves the last
 * view in place to be read. One ending in Escape gives -1 and must bring the former screen back.
 * The label of a stored line is its distance from the newest, so an expected row can be read
 * directly as a history index.
 */
#include "screen/scroll_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/keyboard.h"
#include "pc/pc.h"
#include "screen/screen_stack.h"
#include "screen/scrollback.h"
#include "screen/window.h"
#include "screen_fixture.h"

namespace {

class ScrollViewTest : public test::ScreenTest {
 protected:
  // SetUp reaches this through the virtual call, and tests call it again after rebuild. The
  // program is reset first, since the history and the live screen are set up on top of the fresh
  // state.
  void restart() override {
    ScreenTest::restart();
    kbd_read();  // the first read empties the keyboard buffer: done before keys are typed
    ASSERT_NO_FATAL_FAILURE(allocate_scrollback());
    show_live_screen();
  }

  // Rows "live 01" to "live 25", each in its own attribute; the cursor
  // behind the text of row 25.
  void show_live_screen() {
    paint_rows("live %02d");
    win_textcolor(7);
    win_textbackground(1);
  }

  // Stores `count` rows so that history line n reads "L<n>".
  void store_lines(int count) {
    for (int i = 0; i < count; ++i) {
      uint8_t row[160];
      char text[16];
      // The oldest row is added first and gets the highest number: with count 100 the labels run
      // from L099 down to L000.
      std::snprintf(text, sizeof text, "L%03d", count - 1 - i);
      for (int c = 0; c < 80; ++c) {
        row[c * 2] = c < static_cast<int>(std::strlen(text)) ? static_cast<uint8_t>(text[c]) : ' ';
        row[c * 2 + 1] = 0x07;
      }
      scrollback_add_row(row);
    }
  }

  void press(KeyCode k) {
    // Key codes from 1000 up are extended keys, 1000 plus the code that the keyboard sends, so the
    // offset is taken off again.
    if (k >= 1000)
      keys.extended(static_cast<uint8_t>(k - 1000));
    else if (k == KEY_ESCAPE)
      keys.key(0x01, 27);
    else if (k == '\r')
      keys.enter();
    else
      keys.type(std::string(1, static_cast<char>(k)));
  }
  // Starts the viewer with the first key; the rest are typed.
  int view(const std::vector<KeyCode>& script) {
    for (size_t i = 1; i < script.size(); ++i) press(script[i]);
    return run_until_exit([&] { scroll_view(script.front()); });
  }

  std::vector<uint8_t> cells() {
    const uint8_t* v = machine->video_cells();
    return {v, v + 4000};
  }
};

struct ViewCase {
  const char* what;
  int lines;
  int16_t entry_row;  // cursor row when the viewer starts
  std::vector<KeyCode> keys;
  std::vector<std::pair<int, std::string>> rows;  // row, text shown
  int beeps;
};

// Each script ends with Alt/X, which leaves the viewer's screen standing.
TEST_F(ScrollViewTest, KeysShowTheRightLines) {
  const std::vector<KeyCode> no_way = {KEY_UP, KEY_DOWN, KEY_PAGE_UP, KEY_PAGE_DOWN};
  // Takes the first list by value, so a shared list such as no_way is not changed by appending to
  // it.
  auto then = [](std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const ViewCase cases[] = {
      {"nothing stored, the steps", 0, 25, no_way, {{1, "live 01"}, {25, "live 25"}}, 0},
      {"nothing stored, Home", 0, 25, {KEY_HOME}, {{1, ""}, {13, ""}, {25, ""}}, 0},
      {"nothing stored, End", 0, 25, {KEY_END}, {{1, ""}, {13, ""}, {25, ""}}, 0},
      {"Up entry", 100, 25, {KEY_UP}, {{1, "L026"}, {2, "live 01"}, {25, "live 24"}}, 0},
      {"Down entry above row 25", 100, 10, {KEY_DOWN}, {{1, "live 02"}, {24, "live 25"}, {25, "L000"}}, 0},
      {"End", 100, 25, {KEY_END}, {{1, "L024"}, {25, "L000"}}, 0},
      {"End, Up", 100, 25, {KEY_END, KEY_UP}, {{1, "L025"}, {2, "L024"}, {25, "L001"}}, 0},
      {"End, Down", 100, 25, {KEY_END, KEY_DOWN}, {{1, "L024"}, {25, "L000"}}, 0},
      {"Home with 10, then the steps", 10, 25, then({KEY_HOME}, no_way),
       {{1, "L009"}, {10, "L000"}, {11, ""}, {25, ""}}, 0},
      {"Home with 800", 900, 25, {KEY_HOME}, {{1, "L799"}, {25, "L775"}}, 0},
      {"Home with 800, Down", 900, 25, {KEY_HOME, KEY_DOWN}, {{1, "L798"}, {24, "L775"}, {25, "L774"}}, 0},
      {"Home with 800, Up", 900, 25, {KEY_HOME, KEY_UP}, {{1, "L799"}, {25, "L775"}}, 0},
      {"Up until the oldest line is on top", 30, 25,
       {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP},
       {{1, "L029"}, {4, "L026"}, {5, "live 01"}, {25, "live 21"}}, 0},
      {"Page Up, Page Up with 5 left", 54, 25, {KEY_END, KEY_PAGE_UP, KEY_PAGE_UP},
       {{1, "L053"}, {25, "L029"}}, 0},
      {"Page Up with 5 left, Page Down", 54, 25, {KEY_END, KEY_PAGE_UP, KEY_PAGE_UP, KEY_PAGE_DOWN},
       {{1, "L029"}, {25, "L005"}}, 0},
      {"Page Down near the newest", 100, 25, {KEY_END, KEY_UP, KEY_UP, KEY_PAGE_DOWN},
       {{1, "L024"}, {25, "L000"}}, 0},
      {"keys without a meaning beep", 100, 25,
       {KEY_END, KEY_LEFT, KEY_RIGHT, 'a', '\r', KEY_F2, KEY_F10, KEY_CTRL_C},
       {{1, "L024"}, {25, "L000"}}, 7},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.what);
    pc::KeyEvent left;
    // Empties the key queue, so that a key left unread by one case is not taken as input by the
    // next.
    while (keys.next(left)) {
    }
    rebuild(pc::MachineConfig{});
    restart();
    store_lines(c.lines);
    // Has to follow restart, because painting the live screen leaves the cursor on row 25.
    win_gotoxy(1, c.entry_row);
    // The bells are compared as a difference, so the expected number does not depend on earlier
    // cases.
    int bells_before = display.bells;

    EXPECT_EQ(view(then(c.keys, {KEY_ALT_X})), 0);

    for (const auto& [row, text] : c.rows) EXPECT_EQ(row_text(row), text) << "row " << row;
    EXPECT_EQ(display.bells - bells_before, c.beeps);
  }
}

TEST_F(ScrollViewTest, EscapeGivesBackTheExactScreenAndCursor) {
  store_lines(300);
  win_gotoxy(33, 17);
  win_textcolor(12);
  std::vector<uint8_t> before = cells();

  // The script goes through every kind of movement before Escape, so the screen that comes back
  // cannot simply be one the viewer left untouched.
  EXPECT_EQ(view({KEY_PAGE_UP, KEY_UP, KEY_HOME, KEY_DOWN, KEY_END, KEY_PAGE_DOWN, KEY_ESCAPE}), -1);

  EXPECT_EQ(cells(), before);
  EXPECT_EQ(cursor_col1(), 33);
  EXPECT_EQ(cursor_row1(), 17);
  EXPECT_EQ(scr_depth(), 0);
  EXPECT_EQ(win.text_color, 12);
  EXPECT_EQ(scrollback.line_count, 300) << "viewing changes no history";
}

// The key after F1 closes the help; had there been no help, it would beep.
TEST_F(ScrollViewTest, HelpFromTheViewerComesBackToTheSameView) {
  store_lines(100);
  // End and Up put L025 on top, and the same view must stand again after the help. 'q' has no
  // meaning in the viewer, so a count of 0 bells shows that the help took it.
  EXPECT_EQ(view({KEY_END, KEY_UP, KEY_F1, 'q', KEY_ALT_X}), 0);

  EXPECT_EQ(row_text(1), "L025");
  EXPECT_EQ(row_text(25), "L001");
  EXPECT_EQ(cursor_col1(), 1);
  EXPECT_EQ(cursor_row1(), 1);
  EXPECT_EQ(display.bells, 0);
  EXPECT_EQ(scr_depth(), 1) << "only the viewer's own save is left";
}

// Room for the viewer's save but not for the help's: the help is not
// shown, the viewer goes on and Escape still gives the screen back.
TEST_F(ScrollViewTest, HelpWithoutMemoryForItsSaveLeavesTheViewerWorking) {
  pc::MachineConfig tight;
  // One and a half saved screens: the viewer's push fits and the second one does not.
  tight.heap_bytes = sizeof(SavedScreen) + sizeof(SavedScreen) / 2;
  rebuild(tight);
  restart();
  store_lines(100);
  std::vector<uint8_t> before = cells();

  // Without the help 'q' reaches the viewer and causes the single beep. Up and Escape after it
  // show that the keys are still served.
  EXPECT_EQ(view({KEY_END, KEY_F1, 'q', KEY_UP, KEY_ESCAPE}), -1);

  EXPECT_EQ(display.bells, 1) << "the key after the refused help went to the viewer";
  EXPECT_EQ(cells(), before);
  EXPECT_EQ(scr_depth(), 0);
}

}  // namespace
