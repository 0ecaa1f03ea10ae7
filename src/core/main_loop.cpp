// Start-up, the main loop and the orderly end of the program.
#include "core/main_loop.h"

#include <cstring>

#include "core/config.h"
#include "core/dispatch.h"
#include "core/keyboard.h"
#include "pc/pc.h"
#include "screen/rx_display.h"
#include "screen/scrollback.h"
#include "screen/window.h"
#include "serial/com.h"

static void main_obtain_scrollback() {
  scrollback.store = static_cast<uint8_t*>(pc_farmalloc(SCROLLBACK_BYTES));
  scrollback.write_pos = 0;
  scrollback.line_count = 0;
  if (scrollback.store != nullptr) std::memset(scrollback.store, ' ', SCROLLBACK_BYTES);
}

void kavot_main() {
  main_obtain_scrollback();
  config_load_or_setup();
  // Told only now: the setup clears the screen first.
  if (scrollback.store == nullptr)
    win_printf("Not enough memory for the 800-line history; scrolling back is off\r\n");
  kbd_hook_install();
  for (;;) main_loop_pass();
}

// Idles only when the pass found neither a byte nor a key, so a busy line
// or a typing user is never slowed.
void main_loop_pass() {
  const int16_t received = rx_display();
  const bool key_read = dispatch_key();
  if (received < 0 && !key_read) pc_idle();
}

void quit_program() {
  kbd_hook_remove();
  if (com_port_present()) {
    pc_outb(static_cast<uint16_t>(config.port_base + 1), 0x00);  // IER: interrupts off
    pc_outb(static_cast<uint16_t>(config.port_base + 4), 0x00);  // MCR: DTR, RTS, OUT2 off
  }
  // The vector would otherwise lead into a program that has ended.
  com_restore_interrupt();
  if (scrollback.store != nullptr) {
    pc_farfree(scrollback.store);
    scrollback.store = nullptr;
  }
  pc_exit(0);
}
