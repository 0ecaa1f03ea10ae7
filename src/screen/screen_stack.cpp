// Saved copies of the whole text screen, and row operations that work on
// video memory directly rather than through the text window.
#include "screen/screen_stack.h"

#include <cstring>

#include "core/config.h"
#include "pc/pc.h"
#include "screen/window.h"

constexpr int SCR_ROWS = 25;
constexpr int SCR_COLS = 80;
constexpr int SCR_ROW_BYTES = SCR_COLS * 2;
constexpr int SCR_BYTES = SCR_ROWS * SCR_ROW_BYTES;
static_assert(sizeof(SavedScreen::cells) == SCR_BYTES, "a saved screen holds all of video memory");

// Top of the stack of saved screens; null when nothing is saved.
static SavedScreen* scr_top = nullptr;
static int scr_count = 0;

static uint8_t* scr_cells() { return pc_ptr(video_seg, 0); }

static uint8_t* scr_row_cells(int16_t row) { return scr_cells() + (row - 1) * SCR_ROW_BYTES; }

static bool scr_row_valid(int16_t row) { return row >= 1 && row <= SCR_ROWS; }

// When the heap cannot hold another copy, nothing is saved: the stack
// stays as it was and the user is told. Callers see this through
// scr_depth() and do not take over a screen they could not give back.
void scr_push() {
  auto* saved = static_cast<SavedScreen*>(pc_malloc(sizeof(SavedScreen)));
  if (saved == nullptr) {
    win_printf("Not enough memory to save the screen\r\n");
    return;
  }
  saved->below = scr_top;
  saved->cursor_col = cursor_col();
  saved->cursor_row = cursor_row();
  std::memcpy(saved->cells, scr_cells(), SCR_BYTES);
  scr_top = saved;
  ++scr_count;
}

void scr_pop() {
  SavedScreen* saved = scr_top;
  if (saved == nullptr) return;
  std::memcpy(scr_cells(), saved->cells, SCR_BYTES);
  win_gotoxy(saved->cursor_col, saved->cursor_row);
  scr_top = saved->below;
  --scr_count;
  pc_free(saved);
}

void scr_draw_row(const uint8_t* line) {
  int16_t row = cursor_row();
  if (!scr_row_valid(row)) return;
  uint8_t* cells = scr_row_cells(row);
  for (int c = 0; c < SCR_COLS; ++c) cells[c * 2] = line[c];
}

void scr_insert_rows(int16_t n) {
  int16_t y = cursor_row();
  if (n < 1 || !scr_row_valid(y)) return;
  if (SCR_ROWS - y < n) n = static_cast<int16_t>(SCR_ROWS + 1 - y);
  for (int16_t t = SCR_ROWS; t >= y + n; --t) scr_copy_row(t, static_cast<int16_t>(t - n));
  for (int16_t r = y; r < y + n; ++r) {
    uint8_t* cells = scr_row_cells(r);
    for (int c = 0; c < SCR_COLS; ++c) cells[c * 2] = ' ';
  }
}

void scr_copy_row(int16_t dest, int16_t src) {
  if (!scr_row_valid(dest) || !scr_row_valid(src)) return;
  std::memmove(scr_row_cells(dest), scr_row_cells(src), SCR_ROW_BYTES);
}

int scr_depth() { return scr_count; }

// Forgets the saved screens without releasing them: their blocks belong
// to the machine that gave them, which a test replaces with a new one.
void scr_reset() {
  scr_top = nullptr;
  scr_count = 0;
}
