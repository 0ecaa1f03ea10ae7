// Keyboard BIOS (int 16h): functions 00h/01h for the keys of the original
// keyboard, 10h/11h for everything as stored, 05h to store a keystroke.
#include "pc/bios.h"
#include "pc/key_buffer.h"

namespace pc {

namespace {

constexpr uint8_t GREY_KEY = 0xE0;        // character byte of the separate cursor block
constexpr uint8_t LAST_BASIC_SCAN = 0x84;  // F11, F12 and later codes are enhanced only
constexpr uint8_t KEYPAD_ENTER_SCAN = 0x1C, KEYPAD_SLASH_SCAN = 0x35;

// The word as functions 00h/01h report it, or nothing for a key that only
// the enhanced functions know.
std::optional<uint16_t> basic_form(uint16_t word) {
  uint8_t scan = static_cast<uint8_t>(word >> 8);
  uint8_t ch = static_cast<uint8_t>(word & 0xFF);
  if (scan == GREY_KEY) {  // the enhanced keypad's Enter and slash
    scan = (ch == '\r' || ch == '\n') ? KEYPAD_ENTER_SCAN : KEYPAD_SLASH_SCAN;
  } else if (scan > LAST_BASIC_SCAN) {
    return std::nullopt;
  } else if (ch == GREY_KEY && scan != 0) {
    ch = 0;
  }
  return static_cast<uint16_t>((scan << 8) | ch);
}

void drop(Machine::Impl& m) {
  const bool host_held_back = m.keyboard.keys_waiting() >= KeyboardCtrl::TYPE_AHEAD_KEYS;
  key_buffer_drop(m.memory);
  m.keyboard.refill();
  if (host_held_back) m.notify();  // the next window takes the host's next key
}

// The next word for 00h/01h, dropping enhanced-only keys on the way, as
// the BIOS of the original keyboard does.
std::optional<uint16_t> peek_basic(Machine::Impl& m) {
  while (!key_buffer_empty(m.memory)) {
    if (auto w = basic_form(key_buffer_peek(m.memory))) return w;
    drop(m);
  }
  return std::nullopt;
}


std::optional<uint16_t> peek(Machine::Impl& m, bool enhanced) {
  if (enhanced) {
    if (key_buffer_empty(m.memory)) return std::nullopt;
    return key_buffer_peek(m.memory);
  }
  return peek_basic(m);
}

}  // namespace

std::optional<uint16_t> bios_take_key(Machine::Impl& m) {
  auto w = peek_basic(m);
  if (w) drop(m);
  return w;
}

void bios_keyboard_int16(Machine::Impl& m, PcRegs& r) {
  const uint8_t fn = r.ah();
  switch (fn) {
    case 0x00:
    case 0x10: {
      const bool enhanced = fn == 0x10;
      std::optional<uint16_t> w;
      while (!(w = peek(m, enhanced))) m.bios_wait();
      drop(m);
      r.ax = *w;
      break;
    }
    case 0x01:
    case 0x11: {
      // Never idles: the program polls this on every pass of its loop.
      const auto w = peek(m, fn == 0x11);
      r.zf = !w;
      if (w) r.ax = *w;
      break;
    }
    case 0x05:  // store CH scan code, CL character; AL = 1 when full
      r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | (key_buffer_store(m.memory, r.cx) ? 0 : 1));
      break;
    default:
      break;
  }
}

}  // namespace pc
