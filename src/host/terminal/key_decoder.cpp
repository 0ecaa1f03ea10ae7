// Terminal keys -> PC keystroke words, as an enhanced (101-key) keyboard
// and its BIOS give them: scan code in the high byte, character in the
// low byte; 00h for keys without a character, E0h for the grey cursor
// block. libtermkey has already turned the terminal's bytes into keys
// (CSI/SS3 sequences whatever $TERM says, terminfo for the rest).
#include "host/terminal/key_decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/terminal/cp437.h"

namespace host {
namespace {

struct Word {
  uint8_t scan = 0;
  uint8_t ch = 0;
  constexpr bool none() const { return scan == 0 && ch == 0; }
};

// One key with what it gives alone and with Shift, Ctrl or Alt held.
struct KeyRow {
  TermKeyType type;
  int code;  // function key number or TermKeySym
  Word normal, shift, ctrl, alt;
};

constexpr TermKeyType FN = TERMKEY_TYPE_FUNCTION;
constexpr TermKeyType SYM = TERMKEY_TYPE_KEYSYM;
constexpr uint8_t GREY = 0xE0;

// F1..F12 come first, in order: function keys F13 and up (Shift/Ctrl/Alt
// F-keys as terminfo numbers them) index into these rows.
constexpr KeyRow kKeyRows[] = {
    //  key                       normal          shift           ctrl            alt
    {FN, 1, {0x3B, 0}, {0x54, 0}, {0x5E, 0}, {0x68, 0}},
    {FN, 2, {0x3C, 0}, {0x55, 0}, {0x5F, 0}, {0x69, 0}},
    {FN, 3, {0x3D, 0}, {0x56, 0}, {0x60, 0}, {0x6A, 0}},
    {FN, 4, {0x3E, 0}, {0x57, 0}, {0x61, 0}, {0x6B, 0}},
    {FN, 5, {0x3F, 0}, {0x58, 0}, {0x62, 0}, {0x6C, 0}},
    {FN, 6, {0x40, 0}, {0x59, 0}, {0x63, 0}, {0x6D, 0}},
    {FN, 7, {0x41, 0}, {0x5A, 0}, {0x64, 0}, {0x6E, 0}},
    {FN, 8, {0x42, 0}, {0x5B, 0}, {0x65, 0}, {0x6F, 0}},
    {FN, 9, {0x43, 0}, {0x5C, 0}, {0x66, 0}, {0x70, 0}},
    {FN, 10, {0x44, 0}, {0x5D, 0}, {0x67, 0}, {0x71, 0}},
    {FN, 11, {0x85, 0}, {0x87, 0}, {0x89, 0}, {0x8B, 0}},
    {FN, 12, {0x86, 0}, {0x88, 0}, {0x8A, 0}, {0x8C, 0}},
    // The grey cursor block. Find and Select are what VT220-style
    // terminals (and tmux under a wrong $TERM) send for Home and End.
    {SYM, TERMKEY_SYM_HOME, {0x47, GREY}, {0x47, GREY}, {0x77, GREY}, {0x97, 0}},
    {SYM, TERMKEY_SYM_FIND, {0x47, GREY}, {0x47, GREY}, {0x77, GREY}, {0x97, 0}},
    {SYM, TERMKEY_SYM_UP, {0x48, GREY}, {0x48, GREY}, {0x8D, GREY}, {0x98, 0}},
    {SYM, TERMKEY_SYM_PAGEUP, {0x49, GREY}, {0x49, GREY}, {0x84, GREY}, {0x99, 0}},
    {SYM, TERMKEY_SYM_LEFT, {0x4B, GREY}, {0x4B, GREY}, {0x73, GREY}, {0x9B, 0}},
    {SYM, TERMKEY_SYM_RIGHT, {0x4D, GREY}, {0x4D, GREY}, {0x74, GREY}, {0x9D, 0}},
    {SYM, TERMKEY_SYM_END, {0x4F, GREY}, {0x4F, GREY}, {0x75, GREY}, {0x9F, 0}},
    {SYM, TERMKEY_SYM_SELECT, {0x4F, GREY}, {0x4F, GREY}, {0x75, GREY}, {0x9F, 0}},
    {SYM, TERMKEY_SYM_DOWN, {0x50, GREY}, {0x50, GREY}, {0x91, GREY}, {0xA0, 0}},
    {SYM, TERMKEY_SYM_PAGEDOWN, {0x51, GREY}, {0x51, GREY}, {0x76, GREY}, {0xA1, 0}},
    {SYM, TERMKEY_SYM_INSERT, {0x52, GREY}, {0x52, GREY}, {0x92, GREY}, {0xA2, 0}},
    {SYM, TERMKEY_SYM_DELETE, {0x53, GREY}, {0x53, GREY}, {0x93, GREY}, {0xA3, 0}},
    {SYM, TERMKEY_SYM_BEGIN, {0x4C, 0}, {0x4C, '5'}, {0x8F, 0}, {}},
    // The main block. Terminals send 7Fh or 08h for Backspace; both are
    // Backspace here.
    {SYM, TERMKEY_SYM_ENTER, {0x1C, 0x0D}, {0x1C, 0x0D}, {0x1C, 0x0A}, {0x1C, 0}},
    {SYM, TERMKEY_SYM_ESCAPE, {0x01, 0x1B}, {0x01, 0x1B}, {0x01, 0x1B}, {0x01, 0}},
    {SYM, TERMKEY_SYM_BACKSPACE, {0x0E, 0x08}, {0x0E, 0x08}, {0x0E, 0x7F}, {0x0E, 0}},
    {SYM, TERMKEY_SYM_DEL, {0x0E, 0x08}, {0x0E, 0x08}, {0x0E, 0x7F}, {0x0E, 0}},
    {SYM, TERMKEY_SYM_TAB, {0x0F, 0x09}, {0x0F, 0}, {0x94, 0}, {0xA5, 0}},
    {SYM, TERMKEY_SYM_SPACE, {0x39, ' '}, {0x39, ' '}, {0x39, ' '}, {0x39, ' '}},
    // The numeric keypad in application mode, taken with Num Lock on.
    {SYM, TERMKEY_SYM_KP0, {0x52, '0'}, {0x52, '0'}, {0x92, 0}, {}},
    {SYM, TERMKEY_SYM_KP1, {0x4F, '1'}, {0x4F, '1'}, {0x75, 0}, {}},
    {SYM, TERMKEY_SYM_KP2, {0x50, '2'}, {0x50, '2'}, {0x91, 0}, {}},
    {SYM, TERMKEY_SYM_KP3, {0x51, '3'}, {0x51, '3'}, {0x76, 0}, {}},
    {SYM, TERMKEY_SYM_KP4, {0x4B, '4'}, {0x4B, '4'}, {0x73, 0}, {}},
    {SYM, TERMKEY_SYM_KP5, {0x4C, '5'}, {0x4C, '5'}, {0x8F, 0}, {}},
    {SYM, TERMKEY_SYM_KP6, {0x4D, '6'}, {0x4D, '6'}, {0x74, 0}, {}},
    {SYM, TERMKEY_SYM_KP7, {0x47, '7'}, {0x47, '7'}, {0x77, 0}, {}},
    {SYM, TERMKEY_SYM_KP8, {0x48, '8'}, {0x48, '8'}, {0x8D, 0}, {}},
    {SYM, TERMKEY_SYM_KP9, {0x49, '9'}, {0x49, '9'}, {0x84, 0}, {}},
    {SYM, TERMKEY_SYM_KPENTER, {0x1C, 0x0D}, {0x1C, 0x0D}, {0x1C, 0x0A}, {0xA6, 0}},
    {SYM, TERMKEY_SYM_KPPLUS, {0x4E, '+'}, {0x4E, '+'}, {0x90, 0}, {0x4E, 0}},
    {SYM, TERMKEY_SYM_KPMINUS, {0x4A, '-'}, {0x4A, '-'}, {0x8E, 0}, {0x4A, 0}},
    {SYM, TERMKEY_SYM_KPMULT, {0x37, '*'}, {0x37, '*'}, {0x96, 0}, {0x37, 0}},
    {SYM, TERMKEY_SYM_KPDIV, {0x35, '/'}, {0x35, '/'}, {0x95, 0}, {0xA4, 0}},
    {SYM, TERMKEY_SYM_KPPERIOD, {0x53, '.'}, {0x53, '.'}, {0x93, 0}, {}},
    {SYM, TERMKEY_SYM_KPCOMMA, {0x33, ','}, {0x33, ','}, {}, {}},
    {SYM, TERMKEY_SYM_KPEQUALS, {0x0D, '='}, {0x0D, '='}, {}, {}},
};

constexpr bool function_rows_in_order() {
  for (int f = 1; f <= 12; ++f)
    if (kKeyRows[f - 1].type != FN || kKeyRows[f - 1].code != f) return false;
  return kKeyRows[0].normal.scan == 0x3B && kKeyRows[9].normal.scan == 0x44;
}
static_assert(function_rows_in_order(), "rows 0-11 must be F1..F12 (F1 = 3Bh ... F10 = 44h)");

constexpr bool each_key_once() {
  constexpr size_t n = std::size(kKeyRows);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (kKeyRows[i].type == kKeyRows[j].type && kKeyRows[i].code == kKeyRows[j].code) return false;
  return true;
}
static_assert(each_key_once(), "a key has two rows");

// Printable ASCII on a US keyboard: the key's scan code and whether Shift
// makes the character.
struct AsciiKey {
  uint8_t scan = 0;
  bool shift = false;
};

constexpr std::array<AsciiKey, 128> make_ascii_keys() {
  std::array<AsciiKey, 128> t{};
  struct RowText {
    const char* plain;
    const char* shifted;
    uint8_t first_scan;
  };
  constexpr RowText rows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  for (const RowText& r : rows) {
    for (int i = 0; r.plain[i]; ++i) {
      const uint8_t scan = static_cast<uint8_t>(r.first_scan + i);
      t[static_cast<unsigned char>(r.plain[i])] = {scan, false};
      t[static_cast<unsigned char>(r.shifted[i])] = {scan, true};
    }
  }
  t[' '] = {0x39, false};
  return t;
}
constexpr std::array<AsciiKey, 128> kAsciiKeys = make_ascii_keys();

constexpr bool every_printable_has_a_key() {
  for (int c = 0x20; c < 0x7F; ++c)
    if (kAsciiKeys[c].scan == 0) return false;
  return true;
}
static_assert(every_printable_has_a_key());
static_assert(kAsciiKeys['x'].scan == 0x2D && kAsciiKeys['X'].shift && kAsciiKeys['c'].scan == 0x2E);

// Control characters that a US keyboard types with Ctrl and a punctuation
// key (what termkey reports for 1Bh..1Fh arriving as C0 bytes).
struct CtrlPunct {
  char32_t key;
  Word word;
};
constexpr CtrlPunct kCtrlPunct[] = {
    {U'[', {0x1A, 0x1B}}, {U'\\', {0x2B, 0x1C}}, {U']', {0x1B, 0x1D}},
    {U'^', {0x07, 0x1E}}, {U'6', {0x07, 0x1E}},  {U'_', {0x0C, 0x1F}},
    {U'-', {0x0C, 0x1F}}, {U' ', {0x39, 0x20}},  {U'@', {0x39, 0x20}},
};

// Kitty's keyboard protocol names Pause and Scroll Lock by private code
// points; with Ctrl held either is Ctrl+Break (scan 46h).
constexpr char32_t kKittyPause = 57362;
constexpr char32_t kKittyScrollLock = 57359;
constexpr uint8_t kScanBreak = 0x46;

pc::KeyEvent event(Word w, int mods) {
  pc::KeyEvent e;
  e.scan = w.scan;
  e.ch = w.ch;
  e.shift = (mods & TERMKEY_KEYMOD_SHIFT) != 0;
  e.ctrl = (mods & TERMKEY_KEYMOD_CTRL) != 0;
  e.alt = (mods & TERMKEY_KEYMOD_ALT) != 0;
  return e;
}

std::optional<pc::KeyEvent> from_row(const KeyRow& row, int mods) {
  Word w = row.normal;
  if (mods & TERMKEY_KEYMOD_ALT)
    w = row.alt;
  else if (mods & TERMKEY_KEYMOD_CTRL)
    w = row.ctrl;
  else if (mods & TERMKEY_KEYMOD_SHIFT)
    w = row.shift;
  if (w.none()) return std::nullopt;
  return event(w, mods);
}

const KeyRow* find_row(TermKeyType type, int code) {
  for (const KeyRow& row : kKeyRows)
    if (row.type == type && row.code == code) return &row;
  return nullptr;
}

// terminfo numbers modified function keys on: F13-F24 Shift, F25-F36
// Ctrl, F37-F48 Ctrl+Shift, F49-F60 Alt (xterm, tmux, screen).
std::optional<pc::KeyEvent> function_key(int number, int mods) {
  if (number < 1 || number > 60) return std::nullopt;
  static constexpr int kBankMods[] = {
      0, TERMKEY_KEYMOD_SHIFT, TERMKEY_KEYMOD_CTRL, TERMKEY_KEYMOD_CTRL | TERMKEY_KEYMOD_SHIFT,
      TERMKEY_KEYMOD_ALT};
  const int bank = (number - 1) / 12;
  return from_row(kKeyRows[(number - 1) % 12], mods | kBankMods[bank]);
}

std::optional<pc::KeyEvent> alt_character(char32_t cp, int mods) {
  if (cp >= 0x80 || kAsciiKeys[cp].scan == 0) return std::nullopt;
  const AsciiKey k = kAsciiKeys[cp];
  if (k.shift) mods |= TERMKEY_KEYMOD_SHIFT;
  if (cp == U' ') return event({0x39, ' '}, mods);
  // The top row's Alt codes are their own (Alt+1 = 78h ... Alt+= = 83h).
  const uint8_t scan = (k.scan >= 0x02 && k.scan <= 0x0D) ? static_cast<uint8_t>(k.scan + 0x76) : k.scan;
  return event({scan, 0}, mods);
}

std::optional<pc::KeyEvent> ctrl_character(char32_t cp, int mods) {
  if (cp >= U'A' && cp <= U'Z') cp += U'a' - U'A';
  if (cp >= U'a' && cp <= U'z') {
    // 08h from the terminal is its Backspace far more often than Ctrl+H.
    if (cp == U'h') return event({0x0E, 0x08}, mods & ~TERMKEY_KEYMOD_CTRL);
    const uint8_t ch = static_cast<uint8_t>(cp - U'a' + 1);
    return event({kAsciiKeys[cp].scan, ch}, mods);
  }
  if (cp == kKittyPause || cp == kKittyScrollLock) return event({kScanBreak, 0}, mods);
  for (const CtrlPunct& p : kCtrlPunct)
    if (p.key == cp) return event(p.word, mods);
  return std::nullopt;
}

std::optional<pc::KeyEvent> plain_character(char32_t cp, int mods) {
  if (cp >= 0x20 && cp < 0x7F) {
    const AsciiKey k = kAsciiKeys[cp];
    return event({k.scan, static_cast<uint8_t>(cp)}, mods | (k.shift ? TERMKEY_KEYMOD_SHIFT : 0));
  }
  const std::optional<uint8_t> b = cp437_from_unicode(cp);
  // E0h would read back as the grey-block marker, not as a character.
  if (!b || *b == GREY) return std::nullopt;
  return event({0, *b}, mods);
}

}  // namespace

// libtermkey gives a space as the Space key and every other printable byte
// as its character, both without modifiers: the same as a plain character.
std::optional<pc::KeyEvent> plain_byte_keystroke(unsigned char byte) {
  if (byte < 0x20 || byte >= 0x7F) return std::nullopt;
  return plain_character(byte, 0);
}

std::optional<pc::KeyEvent> pc_keystroke(const TermKeyKey& key) {
  const int mods = key.modifiers & (TERMKEY_KEYMOD_SHIFT | TERMKEY_KEYMOD_ALT | TERMKEY_KEYMOD_CTRL);
  switch (key.type) {
    case TERMKEY_TYPE_FUNCTION:
      return function_key(key.code.number, mods);
    case TERMKEY_TYPE_KEYSYM:
      // The Linux console's terminfo names 1Ah its Suspend key.
      if (key.code.sym == TERMKEY_SYM_SUSPEND) return ctrl_character(U'z', mods | TERMKEY_KEYMOD_CTRL);
      if (const KeyRow* row = find_row(SYM, key.code.sym)) return from_row(*row, mods);
      return std::nullopt;
    case TERMKEY_TYPE_UNICODE: {
      const char32_t cp = static_cast<char32_t>(key.code.codepoint);
      if (mods & TERMKEY_KEYMOD_ALT) return alt_character(cp, mods);
      if (mods & TERMKEY_KEYMOD_CTRL) return ctrl_character(cp, mods);
      return plain_character(cp, mods);
    }
    default:
      return std::nullopt;
  }
}

bool KeyDecoder::decode(const TermKeyKey& key, pc::KeyEvent& out) {
  if (key.type == TERMKEY_TYPE_UNKNOWN_CSI) {
    long args[4];
    size_t nargs = std::size(args);
    unsigned long cmd = 0;
    after_csi_bracket_ = termkey_interpret_csi(tk_, &key, args, &nargs, &cmd) == TERMKEY_RES_KEY &&
                         cmd == '[' && nargs == 0;
    return false;
  }
  if (after_csi_bracket_) {
    after_csi_bracket_ = false;
    if (key.type == TERMKEY_TYPE_UNICODE && key.modifiers == 0 && key.code.codepoint >= 'A' &&
        key.code.codepoint <= 'E') {
      out = *function_key(static_cast<int>(key.code.codepoint - 'A' + 1), 0);
      return true;
    }
  }
  const std::optional<pc::KeyEvent> e = pc_keystroke(key);
  if (!e) return false;
  out = *e;
  return true;
}

KeyDecoder::Taken KeyDecoder::take_keys(bool force, std::vector<pc::KeyEvent>& out) {
  for (;;) {
    TermKeyKey key;
    const TermKeyResult r = force ? termkey_getkey_force(tk_, &key) : termkey_getkey(tk_, &key);
    if (r == TERMKEY_RES_KEY) {
      pc::KeyEvent e;
      if (decode(key, e)) out.push_back(e);
      continue;
    }
    // A "CSI [" whose letter never came within the wait time is dropped,
    // so that a letter typed later is a letter.
    if (force) after_csi_bracket_ = false;
    return (r == TERMKEY_RES_AGAIN || after_csi_bracket_) ? Taken::wait_more : Taken::all;
  }
}

}  // namespace host
