#include "host/terminal/glyph_fallback.h"

namespace host {
namespace {

// One character per byte, 16 to a row; ' ' in the acsc rows means none.
constexpr char kAcsLow[] =   // 00h-1Fh
    "    `           "      // 04h diamond
    "        -.+,    ";     // 18h-1Bh arrows
constexpr char kAcsHigh[] =  // 80h-FFh
    "                "
    "            }   "      // 9Ch pound
    "                "
    "haaxuuukkuxkjjjk"      // B0h-BFh shades, lines and corners
    "mvwtqnttmlvwtqnv"
    "vwwmmllnnjl00000"      // D0h-DFh, DBh-DFh blocks
    "   {            "      // E3h pi
    " gzy    f~~     ";     // plus-minus, >=, <=, degree, dots

constexpr char kAsciiLow[] =
    " oO*****#o#mfdd*"
    "><|!PS_|^v><L-^v";
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    ":##|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";

static_assert(sizeof kAcsLow == 32 + 1 && sizeof kAcsHigh == 128 + 1);
static_assert(sizeof kAsciiLow == 32 + 1 && sizeof kAsciiHigh == 128 + 1);

}  // namespace

char acs_key(uint8_t byte) {
  char key = ' ';
  if (byte < 0x20)
    key = kAcsLow[byte];
  else if (byte >= 0x80)
    key = kAcsHigh[byte - 0x80];
  return key == ' ' ? '\0' : key;
}

char ascii_lookalike(uint8_t byte) {
  if (byte < 0x20) return kAsciiLow[byte];
  if (byte == 0x7F) return '^';  // the house
  if (byte < 0x7F) return static_cast<char>(byte);
  return kAsciiHigh[byte - 0x80];
}

}  // namespace host
