// Video BIOS (int 10h) on the 80x25 text page 0, and the equipment list
// (int 11h).
#include <algorithm>
#include <cstring>

#include "pc/bios.h"

namespace pc {

namespace {

constexpr int ROW_BYTES = SCREEN_COLUMNS * 2;
constexpr uint8_t BELL = 0x07, BACKSPACE = 0x08, LINE_FEED = 0x0A, CARRIAGE_RETURN = 0x0D;

uint8_t* cell(Machine::Impl& m, int row, int col) {
  return m.memory.video() + (row * SCREEN_COLUMNS + col) * 2;
}

void blank_cells(uint8_t* c, int cells, uint8_t attr) {
  for (int i = 0; i < cells; ++i) {
    c[2 * i] = ' ';
    c[2 * i + 1] = attr;
  }
}

void scroll_up(Machine::Impl& m, int lines, uint8_t attr, int top, int left, int bottom, int right) {
  bottom = std::min(bottom, SCREEN_ROWS - 1);
  right = std::min(right, SCREEN_COLUMNS - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  const int width = right - left + 1;
  // Rows of the whole screen width lie back to back: one move and one fill
  // (the window the program scrolls at every line of a flood).
  if (width == SCREEN_COLUMNS) {
    std::memmove(cell(m, top, 0), cell(m, top + lines, 0), static_cast<size_t>(height - lines) * ROW_BYTES);
    blank_cells(cell(m, bottom - lines + 1, 0), lines * SCREEN_COLUMNS, attr);
    return;
  }
  for (int row = top; row + lines <= bottom; ++row)
    std::memmove(cell(m, row, left), cell(m, row + lines, left), static_cast<size_t>(width) * 2);
  for (int row = bottom - lines + 1; row <= bottom; ++row) blank_cells(cell(m, row, left), width, attr);
}

// The cursor as stored, kept inside the screen for writing.
void cursor(Machine::Impl& m, int& row, int& col) {
  row = std::min(m.memory.cursor_row(), SCREEN_ROWS - 1);
  col = std::min(m.memory.cursor_col(), SCREEN_COLUMNS - 1);
}

void write_repeated(Machine::Impl& m, uint8_t ch, uint8_t attr, int count) {
  int row, col;
  cursor(m, row, col);
  // Successive cells of the page, wrapping into the next rows; never past
  // the end of the screen.
  int index = row * SCREEN_COLUMNS + col;
  for (int i = 0; i < count && index < SCREEN_ROWS * SCREEN_COLUMNS; ++i, ++index) {
    uint8_t* c = m.memory.video() + index * 2;
    c[0] = ch;
    c[1] = attr;
  }
}

}  // namespace

void bios_teletype(Machine::Impl& m, uint8_t ch) {
  int row, col;
  cursor(m, row, col);
  switch (ch) {
    case BELL:
      m.display.bell();
      return;
    case BACKSPACE:
      if (col > 0) --col;
      break;
    case CARRIAGE_RETURN:
      col = 0;
      break;
    case LINE_FEED:
      ++row;
      break;
    default:
      cell(m, row, col)[0] = ch;
      if (++col == SCREEN_COLUMNS) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row == SCREEN_ROWS) {
    // The new bottom line takes the attribute of the cell at the cursor.
    const uint8_t attr = cell(m, SCREEN_ROWS - 1, col)[1];
    scroll_up(m, 1, attr, 0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1);
    row = SCREEN_ROWS - 1;
  }
  m.memory.set_cursor(row, col);
}

void bios_video_int10(Machine::Impl& m, PcRegs& r) {
  switch (r.ah()) {
    case 0x02:  // set cursor position: BH page, DH row, DL column
      if (r.bh() < 8)
        m.memory.set_bda_word(static_cast<uint16_t>(bda::CURSOR_POS + 2 * r.bh()), PcRegs::pair(r.dh(), r.dl()));
      break;
    case 0x03: {  // get cursor position and shape
      const uint8_t page = r.bh() < 8 ? r.bh() : 0;
      r.dx = m.memory.bda_word(static_cast<uint16_t>(bda::CURSOR_POS + 2 * page));
      r.cx = m.memory.bda_word(bda::CURSOR_SHAPE);
      break;
    }
    case 0x06:  // scroll up: AL lines (0 = blank), BH attribute, CH/CL to DH/DL
      scroll_up(m, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      break;
    case 0x09:  // character and attribute CX times at the cursor
      if (r.bh() == 0) write_repeated(m, r.al(), r.bl(), r.cx);
      break;
    case 0x0E:
      bios_teletype(m, r.al());
      break;
    default:
      break;
  }
}

void bios_equipment_int11(Machine::Impl& m, PcRegs& r) { r.ax = m.memory.bda_word(bda::EQUIPMENT); }

}  // namespace pc
