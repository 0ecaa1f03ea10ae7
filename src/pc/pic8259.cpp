#include "pc/pic8259.h"

namespace pc {

void Pic8259::set_line(int irq, uint8_t source, bool high) {
  if (irq < 0 || irq > 7) return;
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  const bool was_high = sources_[irq] != 0;
  if (high)
    sources_[irq] = static_cast<uint8_t>(sources_[irq] | source);
  else
    sources_[irq] = static_cast<uint8_t>(sources_[irq] & ~source);
  const bool is_high = sources_[irq] != 0;
  if (is_high && !was_high) irr_ = static_cast<uint8_t>(irr_ | bit);
  if (!is_high) irr_ = static_cast<uint8_t>(irr_ & ~bit);
}

int Pic8259::next_request() const {
  const uint8_t wanted = static_cast<uint8_t>(irr_ & ~imr_);
  for (int irq = 0; irq < 8; ++irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (isr_ & bit) return -1;  // this level and all below it wait for its EOI
    if (wanted & bit) return irq;
  }
  return -1;
}

void Pic8259::acknowledge(int irq) {
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  irr_ = static_cast<uint8_t>(irr_ & ~bit);
  isr_ = static_cast<uint8_t>(isr_ | bit);
}

uint8_t Pic8259::read(uint16_t port) const {
  // Port 20h reads the request register, as after the BIOS's OCW3.
  return port == MASK_PORT ? imr_ : irr_;
}

void Pic8259::write(uint16_t port, uint8_t value) {
  if (port == MASK_PORT) {
    imr_ = value;
    return;
  }
  if (value == NON_SPECIFIC_EOI) {
    for (int irq = 0; irq < 8; ++irq) {
      const uint8_t bit = static_cast<uint8_t>(1u << irq);
      if (isr_ & bit) {
        isr_ = static_cast<uint8_t>(isr_ & ~bit);
        break;
      }
    }
  } else if ((value & 0xF8) == SPECIFIC_EOI) {
    isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
  }
  // Initialisation and other command words: the machine keeps the BIOS's
  // set-up (vectors 08h-0Fh, edge triggered), so they change nothing.
}

}  // namespace pc
