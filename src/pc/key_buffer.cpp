/*
 * Keeps a ring of keystroke words in BIOS data memory: storing moves the tail, dropping moves the
 * head, and equal offsets mean empty.
 */
#include "pc/key_buffer.h"

namespace pc {

namespace {
uint16_t advance(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset >= bda::KBD_BUFFER_END ? bda::KBD_BUFFER : offset;
}
}  // namespace

bool key_buffer_empty(Memory& m) { return m.bda_word(bda::KBD_HEAD) == m.bda_word(bda::KBD_TAIL); }

bool key_buffer_full(Memory& m) {
  // One slot stays free because a tail that caught up with the head would read as empty.
  return advance(m.bda_word(bda::KBD_TAIL)) == m.bda_word(bda::KBD_HEAD);
}

bool key_buffer_store(Memory& m, uint16_t word) {
  if (key_buffer_full(m)) return false;
  const uint16_t tail = m.bda_word(bda::KBD_TAIL);
  m.set_bda_word(tail, word);
  m.set_bda_word(bda::KBD_TAIL, advance(tail));
  return true;
}

uint16_t key_buffer_peek(Memory& m) { return m.bda_word(m.bda_word(bda::KBD_HEAD)); }

void key_buffer_drop(Memory& m) {
  if (key_buffer_empty(m)) return;
  m.set_bda_word(bda::KBD_HEAD, advance(m.bda_word(bda::KBD_HEAD)));
}

}  // namespace pc
