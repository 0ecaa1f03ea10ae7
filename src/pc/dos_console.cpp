// DOS buffered line input from the console (int 21h function 0Ah): keys
// come from the BIOS buffer, the echo goes through the BIOS teletype at
// the hardware cursor.
#include "pc/bios.h"
#include "pc/key_buffer.h"
#include "pc/pc.h"

namespace pc {

namespace {

constexpr uint8_t BELL = 0x07, BACKSPACE = 0x08, CTRL_C = 0x03, ENTER = 0x0D, ESCAPE = 0x1B;

// The next keystroke word, idling while none waits; nothing once the
// keyboard has ended and nothing is left to read.
std::optional<uint16_t> next_key(Machine::Impl& m) {
  for (;;) {
    if (auto w = bios_take_key(m)) return w;
    m.full_window();
    if (auto w = bios_take_key(m)) return w;
    if (m.keys.ended() && !m.keyboard.key_latched()) return std::nullopt;
    m.bios_wait();
  }
}

void erase_echo(Machine::Impl& m, int& n) {
  for (; n > 0; --n) {
    bios_teletype(m, BACKSPACE);
    bios_teletype(m, ' ');
    bios_teletype(m, BACKSPACE);
  }
}

}  // namespace

}  // namespace pc

int pc_read_line(char* buf, int size) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  if (!buf || size <= 0) return -1;
  int n = 0;
  for (;;) {
    const auto word = pc::next_key(m);
    if (!word) {
      // Input ended: a line typed so far counts as ended by Enter.
      buf[n] = '\0';
      return n > 0 ? n : -1;
    }
    const uint8_t ch = static_cast<uint8_t>(*word & 0xFF);
    if (ch == pc::ENTER) {
      pc::bios_teletype(m, pc::ENTER);
      buf[n] = '\0';
      return n;
    }
    if (ch == pc::BACKSPACE) {
      if (n > 0) {
        int one = 1;
        pc::erase_echo(m, one);
        --n;
      }
    } else if (ch == pc::ESCAPE || ch == pc::CTRL_C) {
      // Both start the line afresh; no break handling ends the program here.
      pc::erase_echo(m, n);
    } else if (ch >= 0x20) {
      if (n < size - 1) {
        buf[n++] = static_cast<char>(ch);
        pc::bios_teletype(m, ch);
      } else {
        pc::bios_teletype(m, pc::BELL);
      }
    }
    // Other control characters and keys without a character are ignored.
  }
}
