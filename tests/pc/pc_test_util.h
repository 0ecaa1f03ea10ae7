// Small helpers shared by the machine's own tests.
#pragma once

#include <cstdint>

#include "pc/pc.h"

namespace pctest {

inline PcRegs int86(uint8_t intno, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  PcRegs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  pc_int86(intno, r);
  return r;
}

inline void unmask_irq(int irq) { pc_outb(0x21, static_cast<uint8_t>(pc_inb(0x21) & ~(1u << irq))); }

}  // namespace pctest
