/*
 * Sets and reads a tty's speed as a plain number through the kernel's termios2. It is kept apart
 * because the kernel's termios header clashes with glibc's <termios.h>.
 */
#include "host/line/termios2_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>

// <sys/ioctl.h> would pull in glibc's struct termio beside the kernel's.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace host {

int termios2_set_speed(int fd, uint32_t bits_per_second) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  // Both rate fields, output and input, are cleared first, or old bits would mix with BOTHER,
  // which points the kernel to the numbers below.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = bits_per_second;
  t.c_ospeed = bits_per_second;
  if (ioctl(fd, TCSETS2, &t) != 0) return errno;
  return 0;
}

int termios2_get_speed(int fd, uint32_t& input_bps, uint32_t& output_bps) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  input_bps = t.c_ispeed;
  output_bps = t.c_ospeed;
  return 0;
}

}  // namespace host
