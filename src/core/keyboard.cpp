// Keyboard reader over the BIOS keyboard services (int 16h) and the
// interrupt 9 hook that turns Ctrl+Break into a Ctrl-C keystroke.
#include "core/keyboard.h"

#include "pc/pc.h"

// 0: int 16h functions 00h/01h; 10h: the enhanced 10h/11h.
static uint16_t kbd_fn_base = 0;
static bool kbd_detect_pending = true;
static PcIsr prev_kbd_vector = nullptr;
static PcIsr prev_break_vector = nullptr;
static bool kbd_hook_installed = false;
// Set by the hook for an Alt/X that found 15 keys waiting: the way out of
// a wait must not depend on room in the buffer.
static bool kbd_alt_x_behind_full = false;

// BIOS data area (segment 0040h) and the keyboard controller.
constexpr uint16_t BDA_SEG = 0x0040;
constexpr uint16_t BDA_KBD_FLAGS = 0x17;
constexpr uint16_t BDA_KBD_HEAD = 0x1A;
constexpr uint16_t BDA_KBD_TAIL = 0x1C;
constexpr uint16_t BDA_KBD_BUF_START = 0x1E;
constexpr uint16_t BDA_KBD_BUF_END = 0x3E;  // one past the last slot
constexpr uint8_t KBD_FLAG_CTRL = 0x04;
constexpr uint8_t KBD_FLAG_ALT = 0x08;
constexpr uint16_t KBD_DATA_PORT = 0x60;
constexpr uint16_t SYS_CONTROL_PORT = 0x61;
constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint8_t PIC_EOI = 0x20;
constexpr uint8_t SCAN_SCROLL_LOCK = 0x46;  // Break when pressed with Ctrl
constexpr uint8_t SCAN_X = 0x2D;
constexpr uint16_t CTRL_C_KEYSTROKE = 0x2E03;
constexpr uint8_t KEYBOARD_VECTOR = 9;
constexpr uint8_t DOS_BREAK_VECTOR = 0x23;  // DOS's Ctrl-C handler

static KeyCode kbd_code_of(uint16_t word) {
  const uint8_t ch = static_cast<uint8_t>(word & 0xFF);
  const uint8_t scan = static_cast<uint8_t>(word >> 8);
  if (ch == 0 || ch == 0xE0) return static_cast<KeyCode>(1000 + scan);
  return ch;
}

// True when int 16h function `fn` (01h or 11h) reports a keystroke waiting;
// the word is left in `word` without being taken. Inline: kbd_read asks
// on every pass of the main loop.
[[gnu::always_inline]] static inline bool kbd_peek(uint16_t fn, uint16_t& word) {
  PcRegs r;
  r.ax = static_cast<uint16_t>(fn << 8);
  pc_int86(0x16, r);
  word = r.ax;
  return !r.zf;
}

// The test function of the family in use, 01h or 11h: kbd_fn_base is 0 or
// 10h, and written so the compiler sees it is a test (the BIOS answers a
// test that finds no key without its general dispatch).
static uint16_t kbd_test_fn() { return static_cast<uint16_t>((kbd_fn_base & 0x10) | 0x01); }

static uint16_t kbd_take(uint16_t fn) {
  PcRegs r;
  r.ax = static_cast<uint16_t>(fn << 8);
  pc_int86(0x16, r);
  return r.ax;
}

int16_t kbd_detect_enhanced() {
  PcRegs store;
  store.ax = 0x0500;
  store.cx = 0xFFFF;
  pc_int86(0x16, store);

  bool works = false;
  uint16_t word = 0;
  while (kbd_peek(0x11, word)) {
    if (kbd_take(0x10) == 0xFFFF) works = true;
  }
  return works ? 1 : 0;
}

KeyCode kbd_read() {
  if (kbd_detect_pending) {
    kbd_detect_pending = false;
    if (kbd_detect_enhanced() != 0) kbd_fn_base = 0x10;
  }
  uint16_t word = 0;
  if (!kbd_peek(kbd_test_fn(), word)) return KEY_NONE;
  const KeyCode key = kbd_code_of(kbd_take(kbd_fn_base));
  if (key == KEY_ALT_X) kbd_alt_x_behind_full = false;
  return key;
}

static bool kbd_buffer_full() {
  uint16_t next = static_cast<uint16_t>(pc_peekw(BDA_SEG, BDA_KBD_TAIL) + 2);
  if (next >= BDA_KBD_BUF_END) next = BDA_KBD_BUF_START;
  return next == pc_peekw(BDA_SEG, BDA_KBD_HEAD);
}

// Looks at the int 16h "waiting" word first, then at every word waiting in
// the BIOS buffer: a key typed before Alt/X must not hide the way out. An
// Alt/X that came while the buffer was full counts until the buffer has
// been emptied (by then it has been read, or a BIOS without room lost it).
bool kbd_alt_x_waiting() {
  uint16_t word = 0;
  if (!kbd_peek(kbd_test_fn(), word)) {
    kbd_alt_x_behind_full = false;
    return false;
  }
  if (kbd_alt_x_behind_full || kbd_code_of(word) == KEY_ALT_X) return true;

  uint16_t slot = pc_peekw(BDA_SEG, BDA_KBD_HEAD);
  const uint16_t tail = pc_peekw(BDA_SEG, BDA_KBD_TAIL);
  for (int n = 0; n < 16 && slot != tail; ++n) {
    if (slot < BDA_KBD_BUF_START || slot >= BDA_KBD_BUF_END) break;
    if (kbd_code_of(pc_peekw(BDA_SEG, slot)) == KEY_ALT_X) return true;
    slot = static_cast<uint16_t>(slot + 2);
    if (slot >= BDA_KBD_BUF_END) slot = BDA_KBD_BUF_START;
  }
  return false;
}

void kbd_break_hook() {
  const uint8_t flags = pc_peekb(BDA_SEG, BDA_KBD_FLAGS);
  if ((flags & KBD_FLAG_ALT) && (pc_inb(KBD_DATA_PORT) & 0x7F) == SCAN_X && kbd_buffer_full())
    kbd_alt_x_behind_full = true;
  if ((flags & (KBD_FLAG_CTRL | KBD_FLAG_ALT)) != KBD_FLAG_CTRL ||
      (pc_inb(KBD_DATA_PORT) & 0x7F) != SCAN_SCROLL_LOCK) {
    if (prev_kbd_vector != nullptr) prev_kbd_vector();
    return;
  }

  pc_pokeb(BDA_SEG, BDA_KBD_FLAGS, static_cast<uint8_t>(flags & ~KBD_FLAG_CTRL));
  const uint16_t tail = pc_peekw(BDA_SEG, BDA_KBD_TAIL);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= BDA_KBD_BUF_END) next = BDA_KBD_BUF_START;
  // With 15 keystrokes waiting the tail would run into the head and the
  // buffer would read as empty: the Ctrl+Break is dropped instead.
  if (!kbd_buffer_full()) {
    pc_pokew(BDA_SEG, tail, CTRL_C_KEYSTROKE);
    pc_pokew(BDA_SEG, BDA_KBD_TAIL, next);
  }

  // The previous handler is not entered, so it cannot acknowledge the key.
  const uint8_t control = pc_inb(SYS_CONTROL_PORT);
  pc_outb(SYS_CONTROL_PORT, static_cast<uint8_t>(control | 0x80));
  pc_outb(SYS_CONTROL_PORT, control);
  pc_outb(PIC_COMMAND_PORT, PIC_EOI);
}

// From now on Ctrl-C at a file-name prompt only starts the line afresh:
// DOS's own break handler would end the program with every hook in place.
static void kbd_break_ignored() {}

void kbd_hook_install() {
  prev_kbd_vector = pc_getvect(KEYBOARD_VECTOR);
  pc_setvect(KEYBOARD_VECTOR, kbd_break_hook);
  prev_break_vector = pc_getvect(DOS_BREAK_VECTOR);
  pc_setvect(DOS_BREAK_VECTOR, kbd_break_ignored);
  kbd_hook_installed = true;
}

void kbd_hook_remove() {
  if (!kbd_hook_installed) return;
  pc_setvect(KEYBOARD_VECTOR, prev_kbd_vector);
  pc_setvect(DOS_BREAK_VECTOR, prev_break_vector);
  kbd_hook_installed = false;
}

void kbd_reset() {
  kbd_fn_base = 0;
  kbd_detect_pending = true;
  prev_kbd_vector = nullptr;
  prev_break_vector = nullptr;
  kbd_hook_installed = false;
  kbd_alt_x_behind_full = false;
}
