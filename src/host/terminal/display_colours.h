// How a CGA/MDA attribute byte looks on the user's terminal.
#pragma once

#include <curses.h>

#include <cstdint>

namespace host {

enum class ColourMode {
  mono,      // no colours: monochrome adapter, or a terminal without colour
  colour8,   // 8 colours; bright foregrounds drawn bold (64 pairs)
  colour16,  // 16 foreground colours (COLORS >= 16, 128 pairs)
};

// CGA numbers its colours blue-green-red from bit 0, ANSI red-green-blue:
// bits 0 and 2 swap, the brightness bit 3 stays.
constexpr int cga_to_ansi(int cga) { return (cga & 0x0A) | ((cga & 1) << 2) | ((cga >> 2) & 1); }

// The colour pair for an ANSI foreground (0-15) on an ANSI background
// (0-7). White on black, the PC's normal text, is pair 0, so that the 64
// pairs of an 8-colour terminal are enough.
constexpr short colour_pair_for(int fg, int bg) { return static_cast<short>((fg ^ 7) * 8 + bg); }

struct CellStyle {
  short pair = 0;
  attr_t attrs = A_NORMAL;
  bool blank = false;  // the attribute hides the character
};

// Bit 7 of the attribute blinks; bits 4-6 are the background, 0-3 the
// foreground. In mono the monochrome adapter's rules apply: 70h reverse,
// x1h underline, 00h/08h hidden, bit 3 bright.
CellStyle cell_style(uint8_t attr, ColourMode mode);

}  // namespace host
