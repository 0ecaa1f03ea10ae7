// The 8259A interrupt controller of the PC (IRQ 0-7), edge triggered as
// the PC BIOS programs it: a request is latched when a device's line
// rises, and taken back when the line falls before it is acknowledged.
// Inline: every interrupt window and every received byte asks it.
#pragma once

#include <bit>
#include <cstdint>

#include "pc/window_attention.h"

namespace pc {

class Pic8259 {
 public:
  // Every new unmasked request raises `attention`, so that the next
  // interrupt window with the flag set looks for it.
  explicit Pic8259(WindowAttention& attention) : attention_(attention) {}

  static constexpr uint16_t COMMAND_PORT = 0x20;
  static constexpr uint16_t MASK_PORT = 0x21;
  static constexpr uint8_t NON_SPECIFIC_EOI = 0x20;
  static constexpr uint8_t SPECIFIC_EOI = 0x60;  // low 3 bits: the level
  static constexpr uint8_t INITIAL_MASK = 0xB8;  // IRQ 3, 4, 5, 7 masked
  static constexpr uint8_t VECTOR_BASE = 0x08;

  // A device drives the line of `irq`; several devices (`source` bits) may
  // share one line, which is high while any of them holds it high.
  void set_line(int irq, uint8_t source, bool high) {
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
    set_wanted(static_cast<uint8_t>(irr_ & ~imr_));
  }

  // For a source that holds the line high: the same as set_line(irq,
  // source, false) and then true. The line falls and rises again, which is
  // a new edge unless another device holds it.
  void pulse_line(int irq, uint8_t source) {
    if (static_cast<unsigned>(irq) > 7) return;
    pulse_line_bit(irq, static_cast<uint8_t>(1u << irq), source);
  }
  // The same for a device that knows its line is 0 to 7, `bit` being
  // 1 << irq: once per received byte.
  void pulse_line_bit(int irq, uint8_t bit, uint8_t source) {
    // The source holds the line high itself, so the edge is new when its
    // bit is all that holds it.
    if (sources_[irq] == source) {
      irr_ = static_cast<uint8_t>(irr_ | bit);
      set_wanted(static_cast<uint8_t>(wanted_ | (bit & ~imr_)));
    }
  }

  // The IRQ to deliver next: the lowest-numbered request that is not
  // masked, unless one of the same or higher priority is in service; -1
  // for none.
  int next_request() const {
    const unsigned wanted = wanted_;
    // A level in service holds back itself and every level below it.
    const unsigned lowest = wanted & (0u - wanted);
    if (wanted == 0 || (isr_ & (lowest | (lowest - 1))) != 0) return -1;
    return std::countr_zero(wanted);
  }
  bool has_request() const { return next_request() >= 0; }
  // If next_request() == irq for `bit` = 1 << irq (in fewer steps: `irq`
  // is requested, nothing of higher priority is, and nothing of the same
  // or higher priority is in service), acknowledge it and say true.
  [[gnu::always_inline]] bool take_if_next(uint8_t bit) {
    const uint8_t upto = static_cast<uint8_t>(bit | (bit - 1));
    const uint8_t isr = isr_;
    if ((wanted_ & upto) != bit || (isr & upto) != 0) return false;
    irr_ = static_cast<uint8_t>(irr_ & ~bit);
    wanted_ = static_cast<uint8_t>(wanted_ & ~bit);
    isr_ = static_cast<uint8_t>(isr | bit);
    return true;
  }
  // A request that is not masked, whatever is in service: the cheap test
  // before next_request().
  bool may_have_request() const { return wanted_ != 0; }
  // The CPU takes the request: it moves from requested to in service.
  void acknowledge(int irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    irr_ = static_cast<uint8_t>(irr_ & ~bit);
    wanted_ = static_cast<uint8_t>(wanted_ & ~bit);
    isr_ = static_cast<uint8_t>(isr_ | bit);
  }

  uint8_t read(uint16_t port) const {
    // Port 20h reads the request register, as after the BIOS's OCW3.
    return port == MASK_PORT ? imr_ : irr_;
  }
  void write(uint16_t port, uint8_t value) {
    if (port == MASK_PORT) {
      imr_ = value;
      set_wanted(static_cast<uint8_t>(irr_ & ~imr_));
    } else if (value == NON_SPECIFIC_EOI) {
      isr_ = static_cast<uint8_t>(isr_ & (isr_ - 1));  // the highest priority in service ends
    } else if ((value & 0xF8) == SPECIFIC_EOI) {
      isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
    }
    // Initialisation and other command words: the machine keeps the BIOS's
    // set-up (vectors 08h-0Fh, edge triggered), so they change nothing.
  }

  uint8_t mask() const { return imr_; }
  uint8_t in_service() const { return isr_; }
  uint8_t requests() const { return irr_; }

 private:
  [[gnu::always_inline]] void set_wanted(uint8_t wanted) {
    wanted_ = wanted;
    if (wanted != 0) attention_.raise();
  }

  WindowAttention& attention_;
  uint8_t imr_ = INITIAL_MASK;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t wanted_ = 0;  // irr_ & ~imr_, kept with every change of either
  uint8_t sources_[8] = {};
};

}  // namespace pc
