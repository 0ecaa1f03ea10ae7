// The 8259A interrupt controller of the PC (IRQ 0-7), edge triggered as
// the PC BIOS programs it: a request is latched when a device's line
// rises, and taken back when the line falls before it is acknowledged.
#pragma once

#include <cstdint>

namespace pc {

class Pic8259 {
 public:
  static constexpr uint16_t COMMAND_PORT = 0x20;
  static constexpr uint16_t MASK_PORT = 0x21;
  static constexpr uint8_t NON_SPECIFIC_EOI = 0x20;
  static constexpr uint8_t SPECIFIC_EOI = 0x60;  // low 3 bits: the level
  static constexpr uint8_t INITIAL_MASK = 0xB8;  // IRQ 3, 4, 5, 7 masked
  static constexpr uint8_t VECTOR_BASE = 0x08;

  // A device drives the line of `irq`; several devices (`source` bits) may
  // share one line, which is high while any of them holds it high.
  void set_line(int irq, uint8_t source, bool high);

  // The IRQ to deliver next: the lowest-numbered request that is not
  // masked and not blocked by one of the same or higher priority in
  // service; -1 when there is none.
  int next_request() const;
  bool has_request() const { return (irr_ & ~imr_) != 0 && next_request() >= 0; }
  // The CPU takes the request: it moves from requested to in service.
  void acknowledge(int irq);

  uint8_t read(uint16_t port) const;
  void write(uint16_t port, uint8_t value);

  uint8_t mask() const { return imr_; }
  uint8_t in_service() const { return isr_; }
  uint8_t requests() const { return irr_; }

 private:
  uint8_t imr_ = INITIAL_MASK;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t sources_[8] = {};
};

}  // namespace pc
