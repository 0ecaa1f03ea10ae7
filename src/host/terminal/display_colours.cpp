/*
 * Splits an attribute byte into foreground, background and blink, then picks a curses colour pair
 * and attributes, or in mono attributes alone.
 */
#include "host/terminal/display_colours.h"

namespace host {
namespace {

CellStyle mono_style(uint8_t attr) {
  CellStyle s;
  const int fg = attr & 0x07;
  const int bg = (attr >> 4) & 0x07;
  // Brightness and blink are masked out here, so 08h, 80h and 88h hide the character too.
  if (fg == 0 && bg == 0) {
    s.blank = true;
    return s;
  }
  if (fg == 0)
    s.attrs |= A_REVERSE;  // dark on light: 70h, and colour attributes alike
  else if (fg == 1 && bg == 0)
    s.attrs |= A_UNDERLINE;
  if (attr & 0x08) s.attrs |= A_BOLD;
  if (attr & 0x80) s.attrs |= A_BLINK;
  return s;
}

}  // namespace

CellStyle cell_style(uint8_t attr, ColourMode mode) {
  if (mode == ColourMode::mono) return mono_style(attr);
  CellStyle s;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  if (mode == ColourMode::colour16) {
    s.pair = colour_pair_for(cga_to_ansi(fg), cga_to_ansi(bg));
  } else {
    // 1Eh: foreground 14 drops to 6, ANSI 3; background 1 is ANSI 4; pair 36, bold.
    s.pair = colour_pair_for(cga_to_ansi(fg & 7), cga_to_ansi(bg));
    if (fg & 0x08) s.attrs |= A_BOLD;
  }
  if (attr & 0x80) s.attrs |= A_BLINK;
  return s;
}

}  // namespace host
