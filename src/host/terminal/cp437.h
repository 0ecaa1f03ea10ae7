// The PC's character set (code page 437) as the display adapter draws it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace host {

// The glyph of every byte of video memory. 01h-1Fh and 7Fh are the
// adapter's pictures (smileys, arrows, the house), not control codes:
// received bytes are shown, never obeyed. 00h and 20h are blank.
extern const std::array<char32_t, 256> kCp437Glyphs;

inline char32_t cp437_glyph(uint8_t byte) { return kCp437Glyphs[byte]; }

// The byte 80h-FFh whose glyph is `ch`, for characters typed on the user's
// keyboard; nothing for ASCII (handled as keys) and for characters the PC
// cannot type.
std::optional<uint8_t> cp437_from_unicode(char32_t ch);

}  // namespace host
