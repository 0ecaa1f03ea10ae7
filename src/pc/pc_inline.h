// CLI, STI, IN and OUT: the calls a driver makes for every byte it
// receives or sends, inline so that the program pays no call for them.
// Included at the end of pc/machine_impl.h, where Machine::Impl is
// complete; the program reaches it through pc/pc.h.
#pragma once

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
