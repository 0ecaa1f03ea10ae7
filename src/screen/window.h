// The text window through which all text reaches the screen.
#pragma once

#include <cstdint>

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

// The hardware cursor, 1-based, as the video BIOS reports it.
int16_t cursor_col();
int16_t cursor_row();
