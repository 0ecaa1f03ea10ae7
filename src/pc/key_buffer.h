// The BIOS keystroke buffer at 0040:001E-003D: 16 word slots, head and tail
// offsets at 0040:001A and 0040:001C. The slot at the tail is always free,
// so it holds at most 15 keystrokes.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace pc {

bool key_buffer_empty(Memory& m);
bool key_buffer_full(Memory& m);
// False (and nothing stored) when the buffer is full.
bool key_buffer_store(Memory& m, uint16_t word);
// The word at the head; only when not empty.
uint16_t key_buffer_peek(Memory& m);
void key_buffer_drop(Memory& m);

}  // namespace pc
