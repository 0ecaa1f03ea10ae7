// Any bit rate on a tty through the kernel's termios2 (BOTHER), for the
// speeds that have no B-constant. Kept apart because <asm/termbits.h>
// clashes with <termios.h>: this header includes neither.
#pragma once

#include <cstdint>

namespace host {

// Sets input and output speed to `bits_per_second`; 0 or an errno.
int termios2_set_speed(int fd, uint32_t bits_per_second);
// Reads the speeds back; 0 or an errno.
int termios2_get_speed(int fd, uint32_t& input_bps, uint32_t& output_bps);

}  // namespace host
