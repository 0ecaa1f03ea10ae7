// The scrollback viewer: pages back through the history over the terminal
// screen until Escape gives the terminal screen back.
#include "screen/scroll_view.h"

#include "core/help.h"
#include "core/main_loop.h"
#include "pc/pc.h"
#include "screen/screen_stack.h"
#include "screen/scrollback.h"
#include "screen/window.h"

constexpr int16_t VIEW_ROWS = 25;
constexpr int16_t VIEW_COLS = 80;
constexpr int VIEW_PAGE_STEPS = 24;
constexpr uint16_t VIEW_BELL = 0x07;

// bottom_line is the history line that row 25 shows; row r shows line
// bottom_line + 25 - r.

static void view_up_step(int16_t& bottom_line) {
  const uint8_t* line = scrollback_line(static_cast<int16_t>(bottom_line + VIEW_ROWS));
  if (line == nullptr) return;
  win_gotoxy(1, 1);
  scr_insert_rows(1);
  ++bottom_line;
  scr_draw_row(line);
}

static void view_down_step(int16_t& bottom_line) {
  const uint8_t* line = scrollback_line(static_cast<int16_t>(bottom_line - 1));
  if (line == nullptr) return;
  win_gotoxy(VIEW_COLS, VIEW_ROWS);
  win_putc('\n');  // scrolls the window: row 25 is free for the line
  --bottom_line;
  scr_draw_row(line);
}

// Rows 1 to 25 get lines first_line, first_line - 1, ...; rows without a
// line stay blank.
static void view_show_page(int16_t first_line) {
  win_clear();
  for (int16_t i = 0; i < VIEW_ROWS; ++i) {
    const uint8_t* line = scrollback_line(static_cast<int16_t>(first_line - i));
    win_gotoxy(1, static_cast<int16_t>(i + 1));
    if (line != nullptr) scr_draw_row(line);
  }
}

static void view_oldest_page(int16_t& bottom_line) {
  view_show_page(static_cast<int16_t>(scrollback.line_count - 1));
  bottom_line = static_cast<int16_t>(scrollback.line_count - VIEW_ROWS);
}

static void view_newest_page(int16_t& bottom_line) {
  view_show_page(VIEW_ROWS - 1);
  bottom_line = 0;
}

// Returns false when the key ends the viewer.
static bool view_handle_key(KeyCode key, int16_t& bottom_line) {
  switch (key) {
    case KEY_UP:
      view_up_step(bottom_line);
      break;
    case KEY_PAGE_UP:
      for (int i = 0; i < VIEW_PAGE_STEPS; ++i) view_up_step(bottom_line);
      break;
    case KEY_DOWN:
      view_down_step(bottom_line);
      break;
    case KEY_PAGE_DOWN:
      for (int i = 0; i < VIEW_PAGE_STEPS; ++i) view_down_step(bottom_line);
      break;
    case KEY_HOME:
      view_oldest_page(bottom_line);
      break;
    case KEY_END:
      view_newest_page(bottom_line);
      break;
    case KEY_F1:
      show_help();
      break;
    case KEY_ESCAPE:
      scr_pop();
      return false;
    default:
      win_putc(VIEW_BELL);
      break;
  }
  return true;
}

static KeyCode view_wait_key() {
  KeyCode key;
  while ((key = kbd_read()) == KEY_NONE) pc_idle_key_wait();
  return key;
}

void scroll_view(KeyCode start_key) {
  // Without a saved copy Escape could not give the terminal screen back,
  // so the viewer does not start; scr_push has told the user why.
  int depth = scr_depth();
  scr_push();
  if (scr_depth() == depth) return;

  win_gotoxy(1, 1);
  int16_t bottom_line = 1;  // the live screen counts as lines 1 to 25
  KeyCode key = start_key;
  while (view_handle_key(key, bottom_line)) {
    key = view_wait_key();
    if (key == KEY_ALT_X) quit_program();
  }
}
