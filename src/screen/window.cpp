// The text window: every program text and every received character reaches
// the screen here, through the video BIOS on page 0. The window keeps its own
// cursor and never reads the cursor back, so output that moved the hardware
// cursor behind its back is overridden by the next window operation.
#include "screen/window.h"

#include <cstdarg>
#include <cstdio>

#include "pc/pc.h"

namespace {

// The whole 80 by 25 screen, light grey on black, cursor home.
constexpr WindowState WIN_INITIAL = {1, 80, 1, 25, 0, 7, 1, 1};

constexpr uint8_t VIDEO_INT = 0x10;
constexpr uint8_t BIOS_SET_CURSOR = 0x02;
constexpr uint8_t BIOS_SCROLL_UP = 0x06;
constexpr uint8_t BIOS_WRITE_CHAR_ATTR = 0x09;
constexpr uint8_t BIOS_TELETYPE = 0x0E;

constexpr uint8_t BEL = 0x07;
constexpr uint8_t BS = 0x08;
constexpr uint8_t TAB = 0x09;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t ESC = 0x1B;

constexpr int LAST_COLUMN = 80;
constexpr int WIN_LAST_TAB_STOP = 73;
static_assert(WIN_ROW_EFFECT_FROM_COLUMN <= WIN_LAST_TAB_STOP && WIN_ROW_EFFECT_FROM_COLUMN <= LAST_COLUMN - 1);

// Non-zero at the tab stops 9, 17, ..., 73, indexed by column 0 to 80.
constexpr uint8_t TabStops[LAST_COLUMN + 1] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  // 0-9
    0, 0, 0, 0, 0, 0, 0, 1, 0, 0,  // 10-19
    0, 0, 0, 0, 0, 1, 0, 0, 0, 0,  // 20-29
    0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 30-39
    0, 1, 0, 0, 0, 0, 0, 0, 0, 1,  // 40-49
    0, 0, 0, 0, 0, 0, 0, 1, 0, 0,  // 50-59
    0, 0, 0, 0, 0, 1, 0, 0, 0, 0,  // 60-69
    0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 70-79
    0,                             // 80
};
static_assert(sizeof TabStops == 81, "one entry per column 0 to 80");

char print_buffer[WIN_PRINT_BUFFER_SIZE];

uint8_t win_attribute() {
  return static_cast<uint8_t>((win.text_color | win.background) & 0xFF);
}

int16_t win_width() { return static_cast<int16_t>(win.right - win.left + 1); }
int16_t win_height() { return static_cast<int16_t>(win.bottom - win.top + 1); }

// Function 06h over the whole window: AL = 0 blanks it, AL = n scrolls n lines.
void win_scroll_up(uint8_t lines) {
  PcRegs r;
  r.ax = PcRegs::pair(BIOS_SCROLL_UP, lines);
  r.bx = PcRegs::pair(win_attribute(), 0);
  r.cx = PcRegs::pair(static_cast<uint8_t>(win.top - 1), static_cast<uint8_t>(win.left - 1));
  r.dx = PcRegs::pair(static_cast<uint8_t>(win.bottom - 1), static_cast<uint8_t>(win.right - 1));
  pc_int86(VIDEO_INT, r);
}

void win_bell() {
  PcRegs r;
  r.ax = PcRegs::pair(BIOS_TELETYPE, BEL);
  pc_int86(VIDEO_INT, r);
}

void win_write_glyph(uint8_t ch) {
  PcRegs r;
  r.ax = PcRegs::pair(BIOS_WRITE_CHAR_ATTR, ch);
  r.bx = PcRegs::pair(0, win_attribute());
  r.cx = 1;
  pc_int86(VIDEO_INT, r);
}

[[gnu::always_inline]] inline void win_set_hardware_cursor(int16_t col, int16_t row) {
  PcRegs r;
  r.ax = PcRegs::pair(BIOS_SET_CURSOR, 0);
  r.bx = 0;
  r.dx = PcRegs::pair(static_cast<uint8_t>(row + win.top - 2), static_cast<uint8_t>(col + win.left - 2));
  pc_int86(VIDEO_INT, r);
}

// win_gotoxy, inline for the calls of every received character.
[[gnu::always_inline]] inline void win_move(int16_t col, int16_t row) {
  if (col > win_width()) {
    col = 1;
    ++row;
  }
  // One line only, however far below the window the row was.
  if (row > win_height()) [[unlikely]] {
    win_scroll_up(1);
    col = 1;
    row = win_height();
  }
  win.cursor_col = col;
  win.cursor_row = row;
  win_set_hardware_cursor(col, row);
}

// win_gotoxy to the window's own cursor. Every move leaves that cursor
// inside the window, so the move neither wraps nor scrolls nor changes it:
// only the hardware cursor is set.
[[gnu::always_inline]] inline void win_move_to_cursor() { win_set_hardware_cursor(win.cursor_col, win.cursor_row); }

// A column past the last stop (73 and beyond, and 81 after a tab in column
// 80) continues on the next row, so every tab from the last stop on lands in
// column 9 of the next row alike.
void win_tab() {
  int col = win.cursor_col + 1;
  for (;;) {
    if (col > LAST_COLUMN) {
      win_putc(CR);
      win_putc(LF);
      col = 1;
    }
    if (TabStops[col] != 0) break;
    ++col;
  }
  win_gotoxy(static_cast<int16_t>(col), win.cursor_row);
}

void win_backspace() {
  int16_t col = win.cursor_col;
  int16_t row = win.cursor_row;
  if (col > 1) {
    --col;
  } else if (row > 1) {
    --row;
    col = LAST_COLUMN;
  }
  win_gotoxy(col, row);
}

[[gnu::always_inline]] inline void win_glyph(uint8_t ch) {
  win_write_glyph(ch);
  int16_t col = static_cast<int16_t>(win.cursor_col + 1);
  int16_t row = win.cursor_row;
  if (col > win.right) {
    col = 1;
    ++row;
  }
  win_move(col, row);
}

}  // namespace

WindowState win = WIN_INITIAL;

void win_textcolor(int16_t color) { win.text_color = color; }

void win_textbackground(int16_t color) { win.background = static_cast<int16_t>(color * 16); }

void win_gotoxy(int16_t col, int16_t row) { win_move(col, row); }

void win_clear() {
  win_scroll_up(0);
  win.cursor_col = 1;
  win.cursor_row = 1;
  win_gotoxy(1, 1);
}

// The tests of LF, BEL, CR and TAB come after the one for the glyphs from
// ESC up: they are distinct values, so the order changes nothing but the
// cost of the common case.
void win_putc(uint16_t value) {
  const uint8_t ch = static_cast<uint8_t>(value & 0xFF);
  if (ch >= ESC) [[likely]] {
    win_move_to_cursor();
    win_glyph(ch);
    return;
  }
  switch (ch) {
    case LF:
      win_move(win.cursor_col, static_cast<int16_t>(win.cursor_row + 1));
      return;
    case BEL:
      win_bell();
      return;
    case CR:
      win_move(1, win.cursor_row);
      return;
    case TAB:
      win_tab();
      return;
    default:
      break;
  }
  win_move_to_cursor();
  if (ch == BS) {
    win_backspace();
  } else {
    win_putc('^');
    win_putc(static_cast<uint16_t>(ch + 0x40));
  }
}

// Control bytes below ESC other than BEL BS TAB LF CR draw two cells, a
// caret and a letter; a tab from the last stop on continues on the next row.
WinRowEffect win_row_effect(uint8_t byte, int col) {
  switch (byte) {
    case LF:
      return {true, 0, 0};
    case BEL:
    case BS:
    case CR:
      return {false, 0, 0};
    case TAB:
      return {col >= WIN_LAST_TAB_STOP, 0, 0};
    default:
      break;
  }
  if (byte < ESC) {
    if (col == LAST_COLUMN) return {true, 0, '^'};
    if (col == LAST_COLUMN - 1) return {true, '^', static_cast<uint8_t>(byte + 0x40)};
    return {false, 0, 0};
  }
  if (col == LAST_COLUMN) return {true, 0, byte};
  return {false, 0, 0};
}

void win_puts(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) win_putc(static_cast<uint8_t>(*p));
}

// A text too long for print_buffer is formatted again into a block of its
// own size, so that a long message is shown whole; only when the heap cannot
// supply that block is the text shown cut to the buffer.
void win_printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(print_buffer, sizeof print_buffer, fmt, args);
  va_end(args);

  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(length) < sizeof print_buffer) {
    va_end(again);
    win_puts(print_buffer);
    return;
  }
  const size_t size = static_cast<size_t>(length) + 1;
  char* whole = static_cast<char*>(pc_malloc(size));
  if (whole == nullptr) {
    va_end(again);
    win_puts(print_buffer);
    return;
  }
  std::vsnprintf(whole, size, fmt, again);
  va_end(again);
  win_puts(whole);
  pc_free(whole);
}

void win_reset() {
  win = WIN_INITIAL;
  print_buffer[0] = '\0';
}
