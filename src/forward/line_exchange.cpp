// The three line primitives of the forwarding dialogue. They rely on the
// TNC echoing every character sent, show everything they take from the
// receive ring straight on the window (no scrollback, no capture), and
// have no time-out: Alt/X is the way out, and a report of the link's end
// stops a send or a prompt wait.
#include "forward/line_exchange.h"

#include <cstring>
#include <string_view>

#include "core/keyboard.h"
#include "core/main_loop.h"
#include "pc/pc.h"
#include "screen/window.h"
#include "serial/com.h"

constexpr int16_t CR = 13;
constexpr int16_t LF = 10;
constexpr int FWD_PROMPT_SIZE = 500;

constexpr std::string_view FWD_LINK_END_TEXTS[] = {"<PACTOR STANDBY>", "<GTOR STANDBY>",
                                                   "*** DISCONNECTED"};

// The last bytes that a send or a prompt wait took, long enough for the
// longest link-end text: found wherever the line breaks fall.
constexpr int FWD_RECENT_SIZE = 16;
static_assert([] {
  for (std::string_view text : FWD_LINK_END_TEXTS)
    if (text.size() > FWD_RECENT_SIZE) return false;
  return true;
}());

static char fwd_recent[FWD_RECENT_SIZE];
static int fwd_recent_length = 0;
static bool fwd_link_lost = false;
// The byte that fwd_read_line took when its store was full: it begins the
// next read.
static int16_t fwd_held = -1;

// Notes a byte that a send or a prompt wait took, and watches for the
// link's end.
static void fwd_watch(int16_t r) {
  if (fwd_recent_length == FWD_RECENT_SIZE) {
    std::memmove(fwd_recent, fwd_recent + 1, FWD_RECENT_SIZE - 1);
    --fwd_recent_length;
  }
  fwd_recent[fwd_recent_length++] = static_cast<char>(r);
  const std::string_view recent(fwd_recent, static_cast<size_t>(fwd_recent_length));
  for (std::string_view text : FWD_LINK_END_TEXTS)
    if (recent.ends_with(text)) fwd_link_lost = true;
}

static void fwd_show(int16_t r) {
  win_putc(static_cast<uint16_t>(r));
  fwd_watch(r);
}

bool fwd_names_link_end(const char* line) {
  const std::string_view text(line);
  for (std::string_view end : FWD_LINK_END_TEXTS)
    if (text.find(end) != std::string_view::npos) return true;
  return false;
}

// One keyboard look while waiting: Alt/X ends the program, any other key
// is dropped. True when a key was read.
static bool fwd_watch_keyboard() {
  const KeyCode key = kbd_read();
  if (key == KEY_ALT_X) quit_program();
  return key != KEY_NONE;
}

FwdResult fwd_send_line(const char* text) {
  if (fwd_link_lost) return FwdResult::link_lost;
  for (const char* p = text; *p != '\0'; ++p) {
    const int16_t ch = static_cast<uint8_t>(*p);
    com_putc(static_cast<uint16_t>(ch));
    for (;;) {
      const int16_t r = com_getc();
      if (r >= 0) fwd_show(r);
      // Not one byte more once the link has ended, not even the CR.
      if (fwd_link_lost) return FwdResult::link_lost;
      if (r == ch) break;
      const bool key = fwd_watch_keyboard();
      if (r < 0 && !key) pc_idle();
    }
  }
  // The CR's echo is left in the ring for whoever reads next.
  com_putc(static_cast<uint16_t>(CR));
  return FwdResult::done;
}

FwdResult fwd_wait_prompt(const char* text) {
  char line[FWD_PROMPT_SIZE];
  // The byte taken when a line is full begins the next line.
  int16_t carried = -1;
  for (;;) {
    int len = 0;
    line[0] = '\0';
    int16_t r = carried >= 0 ? carried : com_getc();
    carried = -1;
    while (r != CR && len < FWD_PROMPT_SIZE - 1) {
      if (r >= 0) {
        fwd_show(r);
        line[len++] = static_cast<char>(r);
        line[len] = '\0';
      }
      if (fwd_link_lost) return FwdResult::link_lost;
      r = com_getc();
      const bool key = fwd_watch_keyboard();
      if (r < 0 && !key) pc_idle();
    }
    // The CR shown here also ends a line cut at its length.
    if (r == CR)
      fwd_watch(r);
    else
      carried = r;
    win_putc(static_cast<uint16_t>(CR));
    // A zero byte in the line hides the rest of it from the search.
    if (std::strstr(line, text) != nullptr) break;
  }
  if (carried >= 0) fwd_show(carried);
  for (int16_t r = com_getc(); r >= 0; r = com_getc()) fwd_show(r);
  return fwd_link_lost ? FwdResult::link_lost : FwdResult::done;
}

FwdRead fwd_read_line(char* line, int size) {
  // The caller judges these lines itself; the watch of the other two
  // primitives starts afresh after them.
  fwd_recent_length = 0;
  int len = 0;
  if (fwd_held >= 0) {
    line[len++] = static_cast<char>(fwd_held);
    fwd_held = -1;
  }
  for (;;) {
    const KeyCode key = kbd_read();
    if (key == KEY_ALT_X) {
      line[len] = '\0';
      return FwdRead::alt_x;
    }
    const int16_t r = com_getc();
    if (r < 0) {
      if (key == KEY_NONE) pc_idle();
      continue;
    }
    win_putc(static_cast<uint16_t>(r));
    if (r == LF) continue;
    if (r == CR) {
      line[len] = '\0';
      return FwdRead::line;
    }
    // A full store is handed back only once the next byte shows whether
    // the line goes on: a CR then ends it, and a line that exactly fills
    // the store is one line, not two.
    if (len == size - 1) {
      fwd_held = r;
      line[len] = '\0';
      return FwdRead::cut;
    }
    line[len++] = static_cast<char>(r);
  }
}

void fwd_begin() {
  fwd_recent_length = 0;
  fwd_link_lost = false;
  fwd_held = -1;
}

void fwd_reset() { fwd_begin(); }
