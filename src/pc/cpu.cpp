// The CPU as the program sees it: the interrupt flag, the vector table and
// software interrupts into the BIOS and DOS.
#include "pc/bios.h"
#include "pc/machine_impl.h"
#include "pc/pc.h"

namespace pc {

void default_irq_isr() {
  machine_impl().pic.write(Pic8259::COMMAND_PORT, Pic8259::NON_SPECIFIC_EOI);
}

}  // namespace pc

bool pc_interrupts_enabled() {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  return m.interrupts_enabled;
}

PcIsr pc_getvect(uint8_t vector) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  return m.vectors[vector];
}

void pc_setvect(uint8_t vector, PcIsr handler) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  m.vectors[vector] = handler;
}

void pc_int86(uint8_t intno, PcRegs& regs) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  switch (intno) {
    case 0x10:
      pc::bios_video_int10(m, regs);
      break;
    case 0x11:
      pc::bios_equipment_int11(m, regs);
      break;
    case 0x16:
      pc::bios_keyboard_int16(m, regs);
      break;
    case 0x2F:
      if (regs.ax == 0x1680) {
        m.program_idle();
        regs.ax = 0x1600;  // AL = 0: the time slice was released
      }
      break;
    default:
      break;
  }
}
