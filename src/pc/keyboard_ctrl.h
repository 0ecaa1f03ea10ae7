// The keyboard controller as the PC's keyboard interrupt sees it: port 60h
// holds the scan code of the key being delivered, port 61h is the system
// control port whose bit 7 pulse acknowledges it, and each keystroke from
// the host raises IRQ 1 (interrupt 9). Also the machine's own interrupt 9
// handler, which turns the keystroke into a word in the BIOS buffer.
#pragma once

#include <cstdint>

#include "pc/host_ports.h"
#include "pc/memory.h"
#include "pc/pic8259.h"

namespace pc {

class KeyboardCtrl {
 public:
  static constexpr uint16_t DATA_PORT = 0x60;
  static constexpr uint16_t CONTROL_PORT = 0x61;
  static constexpr int IRQ = 1;

  KeyboardCtrl(KeySource& keys, Memory& memory, Pic8259& pic);

  // Latches the next host keystroke when the previous one has been handled
  // and the BIOS buffer has room for it. Keys typed faster than the
  // program reads them wait in the host rather than being lost to a full
  // buffer.
  void poll();
  // The interrupt for the latched key has run: the key is released.
  void key_handled();
  bool key_latched() const { return latched_; }
  const KeyEvent& current_key() const { return key_; }

  uint8_t read(uint16_t port) const;
  void write(uint16_t port, uint8_t value);

 private:
  KeySource& keys_;
  Memory& memory_;
  Pic8259& pic_;
  bool latched_ = false;
  KeyEvent key_;
  uint8_t data_ = 0;
  uint8_t control_ = 0;
  uint8_t modifiers_ = 0;  // flag bits this key set at 0040:0017
};

// The BIOS's interrupt 9 handler: the default vector 9.
void bios_keyboard_isr();

}  // namespace pc
