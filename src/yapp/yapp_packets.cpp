// The rules both YAPP directions share: the wait for the other side's next
// byte while watching the keyboard, the two-byte answers, the cancel packet
// and the abort.
#include "yapp/yapp.h"

#include "core/keyboard.h"
#include "pc/pc.h"
#include "screen/window.h"
#include "serial/com.h"
#include "yapp/yapp_packets.h"

namespace {

// CAN, the length of the text that follows, then the text itself.
constexpr char YAPP_CANCEL_HEAD[] = {static_cast<char>(YAPP_CAN), 6, 0};
constexpr char YAPP_CANCEL_TEXT[] = "Abort\r";
static_assert(sizeof YAPP_CANCEL_TEXT - 1 == YAPP_CANCEL_HEAD[1]);

// The BIOS timer tick count at 0040:006C.
constexpr uint16_t YAPP_BIOS_SEGMENT = 0x0040;
constexpr uint16_t YAPP_TIMER_TICKS = 0x006C;

const char* yapp_progress_done = nullptr;
long yapp_progress_total = 0;
bool yapp_progress_kept = false;
uint16_t yapp_progress_tick = 0;

}  // namespace

// A received byte always wins: the keyboard is looked at only while the
// ring is empty. The time slice is given up only in a pass that found
// neither, and the machine wakes on the next byte or key.
int16_t yapp_wait_byte_slow() {
  for (;;) {
    if (kbd_read() != KEY_NONE) return -1;
    yapp_progress_flush();
    pc_idle();
    const int16_t byte = com_getc();
    if (byte >= 0) return byte;
  }
}

YappOutcome yapp_expect(uint8_t expected, int16_t& value) {
  value = yapp_wait_byte();
  if (value < 0) return YappOutcome::key_pressed;
  return value == expected ? YappOutcome::success : YappOutcome::wrong_byte;
}

bool yapp_expect_pair(uint8_t first, uint8_t second) {
  int16_t value = 0;
  return yapp_expect(first, value) == YappOutcome::success &&
         yapp_expect(second, value) == YappOutcome::success;
}

// com_puts never waits for CTS, so an abort goes out even while the other
// side holds the line.
void yapp_cancel() {
  com_puts(YAPP_CANCEL_HEAD);
  com_puts(YAPP_CANCEL_TEXT);
}

void yapp_cancel_paced() {
  com_putc(YAPP_CAN);
  com_putc(static_cast<uint8_t>(YAPP_CANCEL_HEAD[1]));
  com_puts(YAPP_CANCEL_TEXT);
}

void yapp_abort(PcFile* file) {
  win_printf("ABORTED!\r\n");
  yapp_cancel();
  if (file) pc_fclose(file);
}

// Drawn when the BIOS timer has ticked since the last one, else kept for
// yapp_progress_flush: three video calls a character after every packet
// would cost more than the packet.
void yapp_show_progress(long total, const char* done) {
  yapp_progress_done = done;
  yapp_progress_total = total;
  yapp_progress_kept = true;
  const uint16_t tick = pc_peekw(YAPP_BIOS_SEGMENT, YAPP_TIMER_TICKS);
  if (tick == yapp_progress_tick) return;
  yapp_progress_tick = tick;
  yapp_progress_flush();
}

void yapp_progress_flush() {
  if (!yapp_progress_kept) return;
  yapp_progress_kept = false;
  win_printf("%ld bytes %s\r", yapp_progress_total, yapp_progress_done);
}
