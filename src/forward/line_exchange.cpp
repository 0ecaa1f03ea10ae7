// The three line primitives of the forwarding dialogue. They rely on the
// TNC echoing every character sent, show everything they take from the
// receive ring straight on the window (no scrollback, no capture), and
// have no time-out: Alt/X is the way out.
#include "forward/line_exchange.h"

#include <cstring>

#include "core/keyboard.h"
#include "core/main_loop.h"
#include "pc/pc.h"
#include "screen/window.h"
#include "serial/com.h"

constexpr int16_t CR = 13;
constexpr int16_t LF = 10;
constexpr int FWD_PROMPT_SIZE = 500;

// Set when fwd_read_line handed back a line because the store was full.
// A CR that comes right after such a cut ends the line just handed back,
// so a line that exactly fills the store does not arrive twice.
static bool fwd_line_cut = false;

// One keyboard look while waiting: Alt/X ends the program, any other key
// is dropped. True when a key was read.
static bool fwd_watch_keyboard() {
  const KeyCode key = kbd_read();
  if (key == KEY_ALT_X) quit_program();
  return key != KEY_NONE;
}

void fwd_send_line(const char* text) {
  fwd_line_cut = false;
  for (const char* p = text; *p != '\0'; ++p) {
    const int16_t ch = static_cast<uint8_t>(*p);
    com_putc(static_cast<uint16_t>(ch));
    for (;;) {
      const int16_t r = com_getc();
      if (r == ch) {
        win_putc(static_cast<uint16_t>(r));
        break;
      }
      if (r >= 0) win_putc(static_cast<uint16_t>(r));
      const bool key = fwd_watch_keyboard();
      if (r < 0 && !key) pc_idle();
    }
  }
  // The CR's echo is left in the ring for whoever reads next.
  com_putc(static_cast<uint16_t>(CR));
}

void fwd_wait_prompt(const char* text) {
  char line[FWD_PROMPT_SIZE];
  for (;;) {
    int len = 0;
    line[0] = '\0';
    int16_t r = com_getc();
    // A byte taken when the line is already full is dropped unseen.
    while (r != CR && len < FWD_PROMPT_SIZE - 1) {
      if (r >= 0) {
        win_putc(static_cast<uint16_t>(r));
        line[len++] = static_cast<char>(r);
        line[len] = '\0';
      }
      r = com_getc();
      const bool key = fwd_watch_keyboard();
      if (r < 0 && !key) pc_idle();
    }
    win_putc(static_cast<uint16_t>(CR));
    // A zero byte in the line hides the rest of it from the search.
    if (std::strstr(line, text) != nullptr) break;
  }
  for (int16_t r = com_getc(); r >= 0; r = com_getc()) win_putc(static_cast<uint16_t>(r));
}

// The caller's store must hold at least two bytes.
int16_t fwd_read_line(char* line, int size) {
  int len = 0;
  bool after_cut = fwd_line_cut;
  fwd_line_cut = false;
  for (;;) {
    const KeyCode key = kbd_read();
    if (key == KEY_ALT_X) {
      line[len] = '\0';
      return 1;
    }
    const int16_t r = com_getc();
    if (r < 0) {
      if (key == KEY_NONE) pc_idle();
      continue;
    }
    win_putc(static_cast<uint16_t>(r));
    if (r == LF) continue;
    if (r == CR) {
      if (after_cut) {
        after_cut = false;
        continue;
      }
      line[len] = '\0';
      return 0;
    }
    after_cut = false;
    line[len++] = static_cast<char>(r);
    if (len >= size - 1) {
      line[len] = '\0';
      fwd_line_cut = true;
      return 0;
    }
  }
}

void fwd_reset() { fwd_line_cut = false; }
