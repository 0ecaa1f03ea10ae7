#include "pc/keyboard_ctrl.h"

#include "pc/key_buffer.h"
#include "pc/machine_impl.h"

namespace pc {

namespace {
constexpr uint8_t SCAN_SCROLL_LOCK = 0x46;  // Break when pressed with Ctrl
constexpr uint8_t CONTROL_ACK = 0x80;  // port 61h bit 7: clear the keyboard latch
constexpr uint8_t MODIFIER_FLAGS = bda::FLAG_LEFT_SHIFT | bda::FLAG_CTRL | bda::FLAG_ALT;
}  // namespace

KeyboardCtrl::KeyboardCtrl(KeySource& keys, Memory& memory, Pic8259& pic)
    : keys_(keys), memory_(memory), pic_(pic) {}

void KeyboardCtrl::poll() {
  if (latched_ || keys_waiting() >= TYPE_AHEAD_KEYS) return;
  KeyEvent k;
  if (!keys_.next(k)) return;
  key_ = k;
  latched_ = true;
  data_ = k.scan;
  modifiers_ = static_cast<uint8_t>((k.shift ? bda::FLAG_LEFT_SHIFT : 0) | (k.ctrl ? bda::FLAG_CTRL : 0) |
                                    (k.alt ? bda::FLAG_ALT : 0));
  const uint8_t flags = memory_.bda_byte(bda::KBD_FLAGS);
  memory_.set_bda_byte(bda::KBD_FLAGS, static_cast<uint8_t>((flags & ~MODIFIER_FLAGS) | modifiers_));
  pic_.set_line(IRQ, 1, true);
}

void KeyboardCtrl::key_handled() {
  if (!latched_) return;
  latched_ = false;
  ++keys_handled_;
  const uint8_t flags = memory_.bda_byte(bda::KBD_FLAGS);
  memory_.set_bda_byte(bda::KBD_FLAGS, static_cast<uint8_t>(flags & ~modifiers_));
  modifiers_ = 0;
  pic_.set_line(IRQ, 1, false);
}

bool KeyboardCtrl::keep(uint16_t word) {
  if (type_ahead_.empty() && key_buffer_store(memory_, word)) return true;
  if (keys_waiting() >= TYPE_AHEAD_KEYS) return false;
  type_ahead_.push_back(word);
  return true;
}

void KeyboardCtrl::refill() {
  while (!type_ahead_.empty() && key_buffer_store(memory_, type_ahead_.front())) type_ahead_.pop_front();
}

uint8_t KeyboardCtrl::read(uint16_t port) const { return port == DATA_PORT ? data_ : control_; }

void KeyboardCtrl::write(uint16_t port, uint8_t value) {
  if (port == CONTROL_PORT) control_ = value;
}

void bios_keyboard_isr() {
  Machine::Impl& m = machine_impl();
  const uint8_t scan = m.keyboard.read(KeyboardCtrl::DATA_PORT);
  const uint8_t flags = m.memory.bda_byte(bda::KBD_FLAGS);
  // The host delivers key presses only, with the scan code the BIOS
  // stores, so codes from 80h up are keys (F11 85h), not releases.
  if (scan == SCAN_SCROLL_LOCK) {
    // Ctrl+Break empties the buffer of what was typed ahead and sets the
    // break flag, which DOS's console input takes as its break. With Alt
    // as well it is nothing.
    if (!(flags & bda::FLAG_CTRL)) {
      m.memory.set_bda_byte(bda::KBD_FLAGS, static_cast<uint8_t>(flags ^ bda::FLAG_SCROLL_LOCK));
    } else if (!(flags & bda::FLAG_ALT)) {
      m.memory.set_bda_word(bda::KBD_HEAD, m.memory.bda_word(bda::KBD_TAIL));
      m.memory.set_bda_byte(bda::BREAK_FLAG,
                            static_cast<uint8_t>(m.memory.bda_byte(bda::BREAK_FLAG) | bda::BREAK_SEEN));
    }
  } else {
    const uint16_t word = static_cast<uint16_t>((scan << 8) | m.keyboard.current_key().ch);
    if (!m.keyboard.keep(word)) m.display.bell();
  }
  const uint8_t control = m.keyboard.read(KeyboardCtrl::CONTROL_PORT);
  m.keyboard.write(KeyboardCtrl::CONTROL_PORT, static_cast<uint8_t>(control | CONTROL_ACK));
  m.keyboard.write(KeyboardCtrl::CONTROL_PORT, control);
  m.pic.write(Pic8259::COMMAND_PORT, Pic8259::NON_SPECIFIC_EOI);
}

}  // namespace pc
