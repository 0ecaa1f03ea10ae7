/*
 * Checks how bytes of PC text memory turn into what a terminal shows. The first tests take a
 * character byte to its Unicode glyph and a typed character back to its byte. The rest take an
 * attribute byte through the CGA to ANSI colour swap and the curses pair number to a finished cell
 * style, in 16-colour, 8-colour and monochrome modes. The functions are called directly, so no
 * curses screen has to be open.
 */
#include "host/terminal/cp437.h"

#include <gtest/gtest.h>

#include "host/terminal/display_colours.h"

namespace {

TEST(Cp437, GlyphsNotControlCodes) {
  const struct {
    uint8_t byte;
    char32_t glyph;
  } rows[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
      {0xB3, U'\u2502'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'},
      {0xFF, U'\u00A0'},
  };
  for (const auto& r : rows) EXPECT_EQ(host::cp437_glyph(r.byte), r.glyph) << std::hex << int(r.byte);
}

TEST(Cp437, NoByteShowsAsAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    const char32_t g = host::cp437_glyph(static_cast<uint8_t>(b));
    // Shuts out C0 codes, DEL and the C1 range 80h-9Fh, which a terminal could obey instead of
    // drawing.
    EXPECT_TRUE(g >= 0x20 && g != 0x7F && !(g >= 0x80 && g < 0xA0)) << std::hex << b;
  }
}

TEST(Cp437, TypedCharactersBackToBytes) {
  EXPECT_EQ(host::cp437_from_unicode(U'\u00E9'), 0x82);  // é
  EXPECT_EQ(host::cp437_from_unicode(U'\u00A0'), 0xFF);
  EXPECT_EQ(host::cp437_from_unicode(U'\u2502'), 0xB3);
  EXPECT_FALSE(host::cp437_from_unicode(U'A'));          // a key, not a glyph
  EXPECT_FALSE(host::cp437_from_unicode(U'\u263A'));     // 01h is Ctrl+A, not typed
  EXPECT_FALSE(host::cp437_from_unicode(U'\u20AC'));     // no euro sign on a PC
}

TEST(Colours, CgaToAnsiSwapsBlueAndRed) {
  // CGA: 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 grey,
  // +8 bright. ANSI: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(host::cga_to_ansi(c), ansi[c]) << c;
}

TEST(Colours, PairsFitTheTerminalAndWhiteOnBlackIsPairZero) {
  // Curses keeps pair 0 for the terminal's default colours, so grey on black must land there.
  EXPECT_EQ(host::colour_pair_for(7, 0), 0);
  bool used[128] = {};
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      const int p = host::colour_pair_for(fg, bg);
      ASSERT_TRUE(p >= 0 && p < 128);
      // 16 foregrounds times 8 backgrounds fill all 128 numbers, so one shared pair would show
      // here.
      EXPECT_FALSE(used[p]);
      used[p] = true;
      if (fg < 8) {
        EXPECT_LT(p, 64);  // 8-colour terminals have 64 pairs
      }
    }
}

TEST(Colours, AttributeToStyle) {
  using host::ColourMode;
  // Yellow on blue: bright brown.
  auto s16 = host::cell_style(0x1E, ColourMode::colour16);
  // 1Eh is foreground 14, ANSI 11, on background 1, ANSI 4. With 8 colours, 14 drops to 6, ANSI 3,
  // and bold carries the brightness.
  EXPECT_EQ(s16.pair, host::colour_pair_for(11, 4));
  EXPECT_EQ(s16.attrs, A_NORMAL);
  auto s8 = host::cell_style(0x1E, ColourMode::colour8);
  EXPECT_EQ(s8.pair, host::colour_pair_for(3, 4));
  EXPECT_EQ(s8.attrs, A_BOLD);
  EXPECT_EQ(host::cell_style(0x9F, ColourMode::colour16).attrs, A_BLINK);
  EXPECT_EQ(host::cell_style(0x07, ColourMode::colour16).pair, 0);
}

TEST(Colours, MonochromeAdapterAttributes) {
  using host::ColourMode;
  EXPECT_EQ(host::cell_style(0x07, ColourMode::mono).attrs, A_NORMAL);
  EXPECT_EQ(host::cell_style(0x0F, ColourMode::mono).attrs, A_BOLD);
  EXPECT_EQ(host::cell_style(0x70, ColourMode::mono).attrs, A_REVERSE);
  EXPECT_EQ(host::cell_style(0x01, ColourMode::mono).attrs, A_UNDERLINE);
  EXPECT_EQ(host::cell_style(0x87, ColourMode::mono).attrs, A_BLINK);
  EXPECT_TRUE(host::cell_style(0x00, ColourMode::mono).blank);
  EXPECT_FALSE(host::cell_style(0x07, ColourMode::mono).blank);
}

}  // namespace
