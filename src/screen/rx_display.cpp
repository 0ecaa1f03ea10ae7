// The receive step of the main loop: one byte from the ring onto the screen,
// into the history when it completes the cursor's row, and into the capture
// file when capture is on.
#include "screen/rx_display.h"

#include "core/config.h"
#include "pc/pc.h"
#include "screen/scrollback.h"
#include "screen/window.h"
#include "serial/com.h"
#include "transfer/capture.h"

namespace {

constexpr int LAST_COLUMN = 80;
constexpr uint16_t ROW_BYTES = 160;

}  // namespace

int16_t rx_display() {
  const int16_t byte = com_getc();
  if (byte < 0) return -1;

  // The row is stored once, as the screen shows it, before win_putc takes
  // the cursor off it (a line feed, a wrap past column 80, a tab past the
  // last stop), since that may scroll it away. What the byte draws at the
  // row's end is put there first, attributes left alone, so the stored
  // row already ends with it.
  const int16_t col = cursor_col();
  const WinRowEffect effect = byte == '\n' || col >= WIN_ROW_EFFECT_FROM_COLUMN
                                  ? win_row_effect(static_cast<uint8_t>(byte), col)
                                  : WinRowEffect{false, 0, 0};
  if (effect.leaves_row) {
    const uint16_t row_offset = static_cast<uint16_t>((cursor_row() - 1) * ROW_BYTES);
    uint8_t* row = pc_ptr(video_seg, row_offset);
    if (effect.cell_79 != 0) row[(LAST_COLUMN - 2) * 2] = effect.cell_79;
    if (effect.cell_80 != 0) row[(LAST_COLUMN - 1) * 2] = effect.cell_80;
    scrollback_add_row(row);
  }

  win_putc(static_cast<uint16_t>(byte));

  // A failed write is not looked at: capture stays open and the byte was shown.
  if (capture_file != nullptr) pc_fputc(byte, capture_file);
  return byte;
}
