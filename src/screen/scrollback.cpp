// The 800-line history: a ring of 80-character slots in one 64000-byte
// block that start-up obtains. Without that block nothing is kept, and the
// history simply stays empty.
#include "screen/scrollback.h"

#include <cstring>

namespace {

constexpr int LINE_BYTES = 80;

}  // namespace

Scrollback scrollback = {nullptr, 0, 0};

void scrollback_add_row(const uint8_t* row_cells) {
  if (scrollback.store == nullptr) return;
  uint8_t* slot = scrollback.store + scrollback.write_pos;
  // Characters only: every other byte of the row is an attribute.
  for (int col = 0; col < LINE_BYTES; ++col) slot[col] = row_cells[col * 2];

  int pos = scrollback.write_pos + LINE_BYTES;
  if (pos >= SCROLLBACK_BYTES) pos = 0;
  scrollback.write_pos = static_cast<uint16_t>(pos);
  if (scrollback.line_count < SCROLLBACK_LINES) ++scrollback.line_count;
}

const uint8_t* scrollback_line(int16_t n) {
  if (scrollback.store == nullptr || n < 0 || n >= scrollback.line_count) return nullptr;
  int pos = scrollback.write_pos - LINE_BYTES * (n + 1);
  if (pos < 0) pos += SCROLLBACK_BYTES;
  return scrollback.store + pos;
}

void scrollback_reset() {
  scrollback.store = nullptr;
  scrollback.write_pos = 0;
  scrollback.line_count = 0;
}
