// Raw terminal bytes through libtermkey and our table to PC keystrokes,
// for the terminals KAVOT meets: xterm (normal and application cursor
// mode), tmux, the Linux console, and a $TERM that names no known
// terminal at all.
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/terminal/key_input.h"
#include "support/param_name.h"

namespace {

// Keystroke as the BIOS stores it, plus the shift-state flags.
struct Stroke {
  // Scan code in the high byte, character in the low one: 1E61h is scan 1Eh with 'a' (61h).
  uint16_t word;
  bool shift = false, ctrl = false, alt = false;
  bool operator==(const Stroke&) const = default;
};

// gtest prints a failed comparison through this, so a mismatch reads as "2D00h alt" and not as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Stroke& s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04Xh%s%s%s", s.word, s.shift ? " shift" : "", s.ctrl ? " ctrl" : "",
                s.alt ? " alt" : "");
  return os << buf;
}

Stroke stroke(const pc::KeyEvent& e) {
  // The shift promotes to int, and without the cast the braces would refuse the narrowing to 16
  // bits.
  return {static_cast<uint16_t>(e.scan << 8 | e.ch), e.shift, e.ctrl, e.alt};
}

// Feeds bytes to libtermkey without a file descriptor and collects the keystrokes. The object owns
// the TermKey and the decoder works on the same one, so tk_ must stay declared before decoder_.
// Unfinished input stays in it between calls of type(), which the timing tests rely on.
class Terminal {
 public:
  explicit Terminal(const char* term, int flags = TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CTRLC | TERMKEY_FLAG_NOTERMIOS)
      : tk_(termkey_new_abstract(term, flags)),
        decoder_(tk_) {
    termkey_set_waittime(tk_, host::KeyInput::kEscapeWaitMs);
  }
  ~Terminal() { termkey_destroy(tk_); }

  // Bytes arriving together; then, if `wait_passes`, the wait time runs out.
  std::vector<Stroke> type(const std::string& bytes, bool wait_passes = true) {
    termkey_push_bytes(tk_, bytes.data(), bytes.size());
    std::vector<pc::KeyEvent> events;
    // The first call takes what is already certain. The second, with true, says the wait is over,
    // so a held ESC has to be decided.
    decoder_.take_keys(false, events);
    if (wait_passes) decoder_.take_keys(true, events);
    std::vector<Stroke> out;
    for (const pc::KeyEvent& e : events) out.push_back(stroke(e));
    return out;
  }

 private:
  TermKey* tk_;
  host::KeyDecoder decoder_;
};

struct Case {
  const char* what;
  std::string bytes;
  std::vector<Stroke> expect;
};

const Stroke kAltX{0x2D00, false, false, true};

// One table for every terminal type. Several rows give different sequences for the same key,
// because terminals disagree on them. Characters without a PC key of their own come with scan code
// 0, as in 0082h for e acute. Where a literal is split before "a", the split ends the hex escape,
// which would otherwise take the letter as another digit.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // Function keys: xterm's SS3 F1-F4, the CSI ~ forms, old rxvt/putty
      // F1-F4 and the Linux console's F1-F5.
      {"F1-F4 (SS3)", "\eOP\eOQ\eOR\eOS", {{0x3B00}, {0x3C00}, {0x3D00}, {0x3E00}}},
      {"F5-F10", "\e[15~\e[17~\e[18~\e[19~\e[20~\e[21~",
       {{0x3F00}, {0x4000}, {0x4100}, {0x4200}, {0x4300}, {0x4400}}},
      {"F1-F4 (CSI 11~)", "\e[11~\e[12~\e[13~\e[14~", {{0x3B00}, {0x3C00}, {0x3D00}, {0x3E00}}},
      {"F11 F12", "\e[23~\e[24~", {{0x8500}, {0x8600}}},
      {"Linux console F1-F5", "\e[[A\e[[B\e[[C\e[[D\e[[E", {{0x3B00}, {0x3C00}, {0x3D00}, {0x3E00}, {0x3F00}}},
      {"Shift+F1, Ctrl+F2, Alt+F10 (CSI modifiers)", "\e[1;2P\e[1;5Q\e[21;3~",
       {{0x5400, true}, {0x5F00, false, true}, {0x7100, false, false, true}}},
      // Cursor and paging keys: grey block, character E0h.
      {"cursor keys, normal mode", "\e[A\e[B\e[C\e[D", {{0x48E0}, {0x50E0}, {0x4DE0}, {0x4BE0}}},
      {"cursor keys, application mode", "\eOA\eOB\eOC\eOD", {{0x48E0}, {0x50E0}, {0x4DE0}, {0x4BE0}}},
      {"Home End, normal mode", "\e[H\e[F", {{0x47E0}, {0x4FE0}}},
      {"Home End, application mode", "\eOH\eOF", {{0x47E0}, {0x4FE0}}},
      {"Home End as tmux / Linux console / VT220 Find Select", "\e[1~\e[4~", {{0x47E0}, {0x4FE0}}},
      {"Home End, rxvt", "\e[7~\e[8~", {{0x47E0}, {0x4FE0}}},
      {"PgUp PgDn Insert Delete", "\e[5~\e[6~\e[2~\e[3~", {{0x49E0}, {0x51E0}, {0x52E0}, {0x53E0}}},
      {"Ctrl+Up Ctrl+PgDn", "\e[1;5A\e[6;5~", {{0x8DE0, false, true}, {0x76E0, false, true}}},
      // The main block.
      {"Alt+x as ESC x", "\ex", {kAltX}},
      {"Alt+X with Shift still Alt+X", "\eX", {{0x2D00, true, false, true}}},
      {"Alt+digits", "\e1\e0", {{0x7800, false, false, true}, {0x8100, false, false, true}}},
      {"Escape alone", "\e", {{0x011B}}},
      {"Enter is CR", "\r", {{0x1C0D}}},
      {"Backspace 7Fh", "\x7f", {{0x0E08}}},
      {"Backspace 08h", "\x08", {{0x0E08}}},
      {"Tab", "\t", {{0x0F09}}},
      {"Ctrl-C", "\x03", {{0x2E03, false, true}}},
      {"Ctrl-A Ctrl-Z", "\x01\x1a", {{0x1E01, false, true}, {0x2C1A, false, true}}},
      {"Ctrl-J is Ctrl+J, not Enter", "\n", {{0x240A, false, true}}},
      {"letters", "aZ", {{0x1E61}, {0x2C5A, true}}},
      {"digits and symbols", "1!/ ", {{0x0231}, {0x0221, true}, {0x352F}, {0x3920}}},
      {"CP437 letters typed in UTF-8", "\xc3\xa9\xc3\x9f\xc2\xb0", {{0x0082}, {0x00E1}, {0x00F8}}},
      {"characters outside CP437 give nothing", "\xe2\x82\xac" "a", {{0x1E61}}},
      {"alpha (E0h) would read as a grey key, so nothing", "\xce\xb1" "a", {{0x1E61}}},
  };
  return all;
}

class KeysUnderTerm : public ::testing::TestWithParam<const char*> {};

TEST_P(KeysUnderTerm, EveryKeyDecodesTheSame) {
  for (const Case& c : cases()) {
    // A new Terminal for each row, so bytes left over from one case cannot change the next.
    Terminal t(GetParam());
    EXPECT_EQ(t.type(c.bytes), c.expect) << c.what;
  }
}

// A typed character skips the parser: every byte that the shortcut takes
// must give what libtermkey (opened as the key reader opens it, in either
// character set) and the decoder give for it, and the shortcut must take
// the printable bytes.
TEST_P(KeysUnderTerm, PlainByteShortcutGivesWhatTheParserGives) {
  // Both character set flags are cleared first, so that each pass of the loop sets exactly one of
  // them.
  const int flags = host::key_input_termkey_flags() & ~(TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_RAW);
  for (const int open_flags : {flags | TERMKEY_FLAG_UTF8, flags | TERMKEY_FLAG_RAW}) {
    int taken = 0;
    for (int b = 0; b <= 0xFF; ++b) {
      const std::optional<pc::KeyEvent> fast = host::plain_byte_keystroke(static_cast<unsigned char>(b));
      // No value means the byte has to go through the parser, so there is nothing to compare.
      if (!fast) continue;
      ++taken;
      Terminal t(GetParam(), open_flags);
      EXPECT_EQ(t.type(std::string(1, static_cast<char>(b))), (std::vector<Stroke>{stroke(*fast)}))
          << "byte " << b << ((open_flags & TERMKEY_FLAG_RAW) ? " raw" : " UTF-8");
    }
    // 20h to 7Eh, 95 bytes. Without this count a shortcut that took nothing would pass the loop
    // above.
    EXPECT_EQ(taken, 0x7F - 0x20);
  }
}

// gtest allows only letters, digits and underscores in test names, so names with hyphens need
// converting.
INSTANTIATE_TEST_SUITE_P(Terms, KeysUnderTerm,
                         ::testing::Values("xterm-256color", "xterm", "linux", "tmux-256color", "screen",
                                           "no-such-terminal"),
                         [](const auto& i) { return test::param_name({i.param}); });

TEST(KeyTiming, EscapeThenLetterAfterTheWaitIsTwoKeys) {
  Terminal t("xterm-256color");
  // The wait runs out inside this call, so the ESC is already spent as Escape and the x that
  // follows has nothing to join.
  EXPECT_EQ(t.type("\e"), (std::vector<Stroke>{{0x011B}}));
  EXPECT_EQ(t.type("x"), (std::vector<Stroke>{{0x2D78}}));
}

TEST(KeyTiming, EscapeWaitsForMoreBeforeItCounts) {
  Terminal t("xterm-256color");
  // Here the wait does not run out: ESC gives nothing yet, and the x turns it into a single Alt+x.
  EXPECT_TRUE(t.type("\e", false).empty());
  EXPECT_EQ(t.type("x"), (std::vector<Stroke>{kAltX}));
}

TEST(KeyTiming, SequenceSplitAcrossReads) {
  Terminal t("xterm-256color");
  // The start is kept, and "5~" completes it to ESC [ 15~, which is F5.
  EXPECT_TRUE(t.type("\e[1", false).empty());
  EXPECT_EQ(t.type("5~"), (std::vector<Stroke>{{0x3F00}}));
}

TEST(KeyTiming, LinuxConsoleLetterLateIsALetter) {
  // "ESC [ [" and nothing within the wait: the A typed later is an A.
  Terminal t("xterm-256color");
  // The cut-off start gives no keystroke at all, not even an Escape, and must not linger to turn
  // the next letter into F1.
  EXPECT_TRUE(t.type("\e[[").empty());
  EXPECT_EQ(t.type("A"), (std::vector<Stroke>{{0x1E41, true}}));
}

// Such numbers run on in groups of twelve per modifier: 13 is 12 + 1, Shift+F1; 22 is 12 + 10,
// Shift+F10; 25 is 24 + 1, Ctrl+F1; 49 is 48 + 1, Alt+F1. The modifiers field stays zero here, so
// the number alone must supply the flag.
TEST(KeyMapping, FunctionKeysNumberedByTerminfoCarryTheirModifier) {
  TermKeyKey k{};
  k.type = TERMKEY_TYPE_FUNCTION;
  const struct {
    int number;
    Stroke expect;
  } rows[] = {
      {13, {0x5400, true}},               // Shift+F1
      {25, {0x5E00, false, true}},        // Ctrl+F1
      {49, {0x6800, false, false, true}}, // Alt+F1
      {22, {0x5D00, true}},               // Shift+F10
  };
  for (const auto& r : rows) {
    k.code.number = r.number;
    auto e = host::pc_keystroke(k);
    ASSERT_TRUE(e) << r.number;
    EXPECT_EQ(stroke(*e), r.expect) << "F" << r.number;
  }
}

TEST(KeyMapping, CtrlBreakFromKittyPause) {
  TermKeyKey k{};
  k.type = TERMKEY_TYPE_UNICODE;
  // The code point the kitty keyboard protocol gives the Pause key. Only with Ctrl does it become
  // a keystroke, scan 46h with character 0.
  k.code.codepoint = 57362;
  k.modifiers = TERMKEY_KEYMOD_CTRL;
  auto e = host::pc_keystroke(k);
  ASSERT_TRUE(e);
  EXPECT_EQ(stroke(*e), (Stroke{0x4600, false, true}));
  k.modifiers = 0;
  EXPECT_FALSE(host::pc_keystroke(k));
}

TEST(KeyMapping, NoKeystrokeForMouseOrUnknown) {
  TermKeyKey k{};
  k.type = TERMKEY_TYPE_MOUSE;
  EXPECT_FALSE(host::pc_keystroke(k));
  k.type = TERMKEY_TYPE_FUNCTION;
  // With twelve keys to a group Alt+F12 would be 60, so 61 is the first number past the last
  // group.
  k.code.number = 61;
  EXPECT_FALSE(host::pc_keystroke(k));
  k.type = TERMKEY_TYPE_KEYSYM;
  // A key libtermkey can name but which has no PC keystroke: the result is empty, not a stroke of
  // zeros.
  k.code.sym = TERMKEY_SYM_HELP;
  EXPECT_FALSE(host::pc_keystroke(k));
}

}  // namespace
