// The 800-line history of screen rows completed by received text.
#pragma once

#include <cstdint>

constexpr int SCROLLBACK_LINES = 800;
constexpr int SCROLLBACK_BYTES = SCROLLBACK_LINES * 80;

struct Scrollback {
  uint8_t* store;     // 64000 bytes, obtained at start-up; null if not had
  uint16_t write_pos;
  int16_t line_count;
};

extern Scrollback scrollback;

void scrollback_add_row(const uint8_t* row_cells);
const uint8_t* scrollback_line(int16_t n);
void scrollback_reset();
