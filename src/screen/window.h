// The text window through which all text reaches the screen.
#pragma once

#include <cstdint>

#include "pc/pc.h"

struct WindowState {
  int16_t left, right, top, bottom;
  int16_t background;  // already times 16
  int16_t text_color;
  int16_t cursor_col, cursor_row;
};

extern WindowState win;

constexpr int WIN_PRINT_BUFFER_SIZE = 1024;

void win_textcolor(int16_t color);
void win_textbackground(int16_t color);
void win_gotoxy(int16_t col, int16_t row);
void win_clear();
void win_putc(uint16_t ch);
void win_puts(const char* text);

// What win_putc does with `byte` at column `col` (1-80) of the cursor's
// row: whether the cursor then leaves the row for the next one, and what
// it draws on the way into columns 79 and 80 (0: that cell is left alone).
struct WinRowEffect {
  bool leaves_row;
  uint8_t cell_79;
  uint8_t cell_80;
};
WinRowEffect win_row_effect(uint8_t byte, int col);
// Left of this column only a line feed takes the cursor off its row.
constexpr int WIN_ROW_EFFECT_FROM_COLUMN = 73;
void win_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void win_reset();

// The hardware cursor, 1-based, as the video BIOS reports it (function 03h
// on page 0: column in DL, row in DH, both 0-based). Inline: the receive
// step asks for the column of every byte.
inline PcRegs win_bios_cursor() {
  PcRegs r;
  r.ax = 0x0300;
  r.bx = 0;
  pc_int86(0x10, r);
  return r;
}
inline int16_t cursor_col() { return static_cast<int16_t>(win_bios_cursor().dl() + 1); }
inline int16_t cursor_row() { return static_cast<int16_t>(win_bios_cursor().dh() + 1); }
