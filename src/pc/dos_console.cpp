// DOS buffered line input from the console (int 21h function 0Ah): keys
// come from the BIOS buffer, the echo goes through the BIOS teletype at
// the hardware cursor. Ctrl-C, and Ctrl+Break as the BIOS flags it, is
// DOS's break: it runs interrupt 23h, whose handler either returns (the
// line starts afresh) or, as DOS's own does, ends the program.
#include "pc/bios.h"
#include "pc/key_buffer.h"
#include "pc/pc.h"

namespace pc {

namespace {

constexpr uint8_t BELL = 0x07, BACKSPACE = 0x08, CTRL_C = 0x03, ENTER = 0x0D, ESCAPE = 0x1B;
constexpr uint16_t CTRL_C_WORD = 0x2E03;
constexpr uint8_t BREAK_VECTOR = 0x23;
// How the program ends when DOS's own break handler ends it: as a shell
// reports a command ended by Ctrl-C.
constexpr int BREAK_EXIT_STATUS = 130;

bool take_break_flag(Machine::Impl& m) {
  // The BIOS sets the flag on Ctrl+Break; DOS takes it as a break.
  const uint8_t flag = m.memory.bda_byte(bda::BREAK_FLAG);
  if ((flag & bda::BREAK_SEEN) == 0) return false;
  m.memory.set_bda_byte(bda::BREAK_FLAG, static_cast<uint8_t>(flag & ~bda::BREAK_SEEN));
  return true;
}

// The next keystroke word (Ctrl-C for a Ctrl+Break), idling while none
// waits; nothing once the keyboard has ended and nothing is left to read.
std::optional<uint16_t> next_key(Machine::Impl& m) {
  for (;;) {
    if (take_break_flag(m)) return CTRL_C_WORD;
    if (auto w = bios_take_key(m)) return w;
    m.full_window();
    if (take_break_flag(m)) return CTRL_C_WORD;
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

// Interrupt 23h. With no handler of the program's, DOS's own ends the
// program the orderly way: streams completed, the display brought up to
// date.
void dos_break(Machine::Impl& m) {
  if (PcIsr handler = m.vectors[BREAK_VECTOR]) {
    handler();
    return;
  }
  bios_teletype(m, '^');
  bios_teletype(m, 'C');
  bios_teletype(m, ENTER);
  bios_teletype(m, '\n');
  m.finish();
  throw ProgramExit{BREAK_EXIT_STATUS};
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
    } else if (ch == pc::CTRL_C) {
      pc::dos_break(m);
      pc::erase_echo(m, n);
    } else if (ch == pc::ESCAPE) {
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
