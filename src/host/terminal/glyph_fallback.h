// Code page 437 on a terminal whose character set is not UTF-8: the line
// and block glyphs through the terminal's own line-drawing set (the VT100
// alternate character set that terminfo's acsc describes), the rest as
// plain ASCII look-alikes. Nothing here is ever a control character.
#pragma once

#include <cstdint>

namespace host {

// The acsc letter of the line-drawing character that stands for `byte`
// ('l' for the upper left corner, 'q' for the horizontal line, ...), or 0.
// Double and mixed lines share the single line's character.
char acs_key(uint8_t byte);

// A printable ASCII character (20h-7Eh) that looks like `byte`'s glyph:
// 'e' for é, '+' for a box corner, '#' for a block.
char ascii_lookalike(uint8_t byte);

}  // namespace host
