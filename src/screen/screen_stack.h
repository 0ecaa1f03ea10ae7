// Screen save stack and direct row operations on video memory.
#pragma once

#include <cstdint>

struct SavedScreen {
  uint8_t cells[4000];
  SavedScreen* below;
  int16_t cursor_col;
  int16_t cursor_row;
};

void scr_push();
void scr_pop();
void scr_draw_row(const uint8_t* line);
void scr_insert_rows(int16_t n);
void scr_copy_row(int16_t dest, int16_t src);
int scr_depth();
void scr_reset();
