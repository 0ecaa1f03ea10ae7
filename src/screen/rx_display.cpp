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

constexpr int16_t BS = 0x08;
constexpr int16_t LF = 0x0A;
constexpr int16_t LAST_COLUMN = 80;
constexpr uint16_t ROW_BYTES = 160;

}  // namespace

int16_t rx_display() {
  const int16_t byte = com_getc();
  if (byte < 0) return -1;

  // The row must be stored before win_putc, which may scroll it away. A byte
  // bound for column 80 is put into the row's last cell first, so the stored
  // row already ends with it; its attribute is left alone.
  if (byte == LF || (cursor_col() == LAST_COLUMN && byte != BS)) {
    const uint16_t row_offset = static_cast<uint16_t>((cursor_row() - 1) * ROW_BYTES);
    uint8_t* row = pc_ptr(video_seg, row_offset);
    if (byte != LF) row[(LAST_COLUMN - 1) * 2] = static_cast<uint8_t>(byte);
    scrollback_add_row(row);
  }

  win_putc(static_cast<uint16_t>(byte));

  // A failed write is not looked at: capture stays open and the byte was shown.
  if (capture_file != nullptr) pc_fputc(byte, capture_file);
  return byte;
}
