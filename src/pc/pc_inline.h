// CLI, STI, IN, OUT and int86: the calls the program makes for every byte
// it receives or sends, inline so that the program pays no call for them;
// and fputc, which the capture file takes for every byte received.
// Included at the end of pc/machine_impl.h, where Machine::Impl is
// complete; the program reaches it through pc/pc.h.
#pragma once

namespace pc {
// Every service pc_int86 offers (cpu.cpp).
void int86_general(Machine::Impl& m, uint8_t intno, PcRegs& regs);

// The BIOS functions the main loop calls for every received byte, on page
// 0 as the program uses them: set and get the cursor, write one character
// with its attribute, and the keyboard check that finds no key. The
// general path gives the same results; this one only skips its dispatch.
enum class BiosDirect { none, set_cursor, get_cursor, write_one, key_check };

// Which direct path the registers ask for. Decided before the interrupt
// window, which cannot change them, so that a caller's constant registers
// fold into one branch.
[[gnu::always_inline]] inline BiosDirect bios_direct_kind(uint8_t intno, const PcRegs& r) {
  const uint8_t fn = r.ah();
  if (intno == 0x10 && r.bh() == 0) {
    if (fn == 0x02) return BiosDirect::set_cursor;
    if (fn == 0x03) return BiosDirect::get_cursor;
    if (fn == 0x09 && r.cx == 1) return BiosDirect::write_one;
  } else if (intno == 0x16 && (fn == 0x01 || fn == 0x11)) {
    return BiosDirect::key_check;
  }
  return BiosDirect::none;
}

// False when the general path has to answer after all (a key waits).
[[gnu::always_inline]] inline bool bios_direct(Machine::Impl& m, BiosDirect kind, PcRegs& r) {
  switch (kind) {
    case BiosDirect::set_cursor:
      m.memory.set_bda_word(bda::CURSOR_POS, r.dx);
      return true;
    case BiosDirect::get_cursor:
      r.dx = m.memory.bda_word(bda::CURSOR_POS);
      r.cx = m.memory.bda_word(bda::CURSOR_SHAPE);
      return true;
    case BiosDirect::write_one: {
      const unsigned cursor = m.memory.bda_word(bda::CURSOR_POS);  // row high, column low
      const unsigned row = std::min(cursor >> 8, unsigned{SCREEN_ROWS - 1});
      const unsigned col = std::min(cursor & 0xFFu, unsigned{SCREEN_COLUMNS - 1});
      uint8_t* cell = m.memory.video() + row * (2 * SCREEN_COLUMNS) + col * 2;
      cell[0] = r.al();
      cell[1] = r.bl();
      return true;
    }
    case BiosDirect::key_check:
      if (m.memory.bda_word(bda::KBD_HEAD) != m.memory.bda_word(bda::KBD_TAIL)) return false;
      r.zf = true;  // no key
      return true;
    case BiosDirect::none:
      break;
  }
  return false;
}
}  // namespace pc

// CLI takes no interrupt: it is no window.
[[gnu::always_inline]] inline void pc_disable() { pc::machine_impl().interrupts_enabled = false; }

[[gnu::always_inline]] inline void pc_enable() {
  pc::Machine::Impl& m = pc::machine_impl();
  m.interrupts_enabled = true;
  m.window();
}

[[gnu::always_inline]] inline uint8_t pc_inb(uint16_t port) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  return m.io_read(port);
}

[[gnu::always_inline]] inline void pc_outb(uint16_t port, uint8_t value) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  m.io_write(port, value);
}

[[gnu::always_inline]] inline void pc_int86(uint8_t intno, PcRegs& regs) {
  pc::Machine::Impl& m = pc::machine_impl();
  const pc::BiosDirect kind = pc::bios_direct_kind(intno, regs);
  m.window();
  if (!pc::bios_direct(m, kind, regs)) pc::int86_general(m, intno, regs);
}

// The machine has one thread: no stream needs stdio's lock.
[[gnu::always_inline]] inline int pc_fputc(int c, PcFile* f) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  const auto byte = static_cast<uint8_t>(c);
  if (!f->quick_put) return pc::fputc_general(f, byte);
  f->written = true;
  if (putc_unlocked(byte, f->host) == EOF) [[unlikely]]
    return pc::fputc_failed(f);
  return byte;
}
