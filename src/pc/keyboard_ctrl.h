// The keyboard controller as the PC's keyboard interrupt sees it: port 60h
// holds the scan code of the key being delivered, port 61h is the system
// control port whose bit 7 pulse acknowledges it, and each keystroke from
// the host raises IRQ 1 (interrupt 9). Also the machine's own interrupt 9
// handler, which turns the keystroke into a word in the BIOS buffer.
#pragma once

#include <cstdint>
#include <deque>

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

  // Keystrokes that do not fit in the BIOS buffer wait here in order, up
  // to this many; beyond that the host holds the rest back.
  static constexpr int TYPE_AHEAD_KEYS = 65536;

  // Latches the next host keystroke once the previous one has been
  // handled, whether or not the BIOS buffer has room: every keystroke
  // raises its interrupt when typed, as on a PC, so a hook on interrupt 9
  // sees it (Alt/X behind 15 waiting keys included).
  void poll();
  // The interrupt for the latched key has run: the key is released.
  void key_handled();
  bool key_latched() const { return latched_; }
  // Keystrokes whose interrupt has run, counted from the start (wrapping).
  uint32_t keys_handled() const { return keys_handled_; }
  const KeyEvent& current_key() const { return key_; }

  // The BIOS handler's store: into the buffer, or behind the keys that
  // already wait for room. A real BIOS beeps and drops a key that finds
  // the buffer full; ours keeps it, so that typed-ahead or pasted text is
  // not lost. False only when the type-ahead store is full as well.
  bool keep(uint16_t word);
  // A key has left the BIOS buffer: the oldest waiting keystroke moves in.
  void refill();
  int keys_waiting() const { return static_cast<int>(type_ahead_.size()); }

  uint8_t read(uint16_t port) const;
  void write(uint16_t port, uint8_t value);

 private:
  KeySource& keys_;
  Memory& memory_;
  Pic8259& pic_;
  bool latched_ = false;
  uint32_t keys_handled_ = 0;
  KeyEvent key_;
  uint8_t data_ = 0;
  uint8_t control_ = 0;
  uint8_t modifiers_ = 0;  // flag bits this key set at 0040:0017
  std::deque<uint16_t> type_ahead_;
};

// The BIOS's interrupt 9 handler: the default vector 9.
void bios_keyboard_isr();

}  // namespace pc
