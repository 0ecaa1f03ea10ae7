// The terminal's own replies are taken out of what was typed; keys,
// including those that look like control sequences, pass unchanged.
#include "host/terminal/terminal_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* what;
  std::vector<std::string> reads;  // bytes as they arrive, read by read
  std::string keys;                // what must reach libtermkey, after the wait
};

std::string filtered(const std::vector<std::string>& reads) {
  host::TerminalReplyFilter f;
  std::string out;
  for (const std::string& r : reads) f.feed(r, out);
  f.flush(out);
  return out;
}

const Case kCases[] = {
    // Replies, alone and between typed keys.
    {"SGR mouse press and release", {"a\e[<0;10;10Mb\e[<0;10;10m"}, "ab"},
    {"X10 mouse, its three bytes whatever they are", {"\e[M \e!x"}, "x"},
    {"urxvt mouse", {"\e[32;10;10Mx"}, "x"},
    {"cursor position report", {"\e[12;40R\e[1;40R\e[?3;1Rx"}, "x"},
    {"focus in and out", {"\e[I\e[Ox"}, "x"},
    {"device attributes", {"\e[?64;1;2c\e[>41;350;0c\e[=00000000cx"}, "x"},
    {"status, mode, window and keyboard reports", {"\e[0n\e[?1;2$y\e[8;25;80t\e[?1ux"}, "x"},
    {"OSC ended by BEL and by ST", {"\e]11;rgb:0000/0000/0000\a\e]10;rgb:ffff/ffff/ffff\e\\x"}, "x"},
    {"DCS and APC", {"\eP1$r0m\e\\\e_Gi=1;OK\e\\x"}, "x"},
    {"paste markers go, the pasted text stays", {"\e[200~hi there\e[201~"}, "hi there"},
    // A reply cut across reads is still recognised.
    {"mouse report in three reads", {"\e", "[<0;1", "0;10Mx"}, "x"},
    {"OSC in two reads", {"\e]11;rgb:00", "00/0000/0000\e", "\\x"}, "x"},
    // Keys that share the shape.
    {"F5, arrows, Ctrl+F3 (CSI 1;5R)", {"\e[15~\e[A\eOP\e[1;5R"}, "\e[15~\e[A\eOP\e[1;5R"},
    {"Linux console F1", {"\e[[A"}, "\e[[A"},
    {"Alt+x, Alt+Shift+X, Escape Escape", {"\ex\eX\e\e"}, "\ex\eX\e\e"},
    {"Alt+] then Enter is typed, not a string", {"\e]\r"}, "\e]\r"},
    {"Alt+] alone, given back after the wait", {"\e]"}, "\e]"},
    {"Alt+P then letters, given back after the wait", {"\ePab"}, "\ePab"},
    {"a runaway CSI is typed", {"\e[" + std::string(80, '1')}, "\e[" + std::string(80, '1')},
};

TEST(TerminalReplies, RepliesGoAndKeysStay) {
  for (const Case& c : kCases) EXPECT_EQ(filtered(c.reads), c.keys) << c.what;
}

TEST(TerminalReplies, OnlyAnUnfinishedSequenceIsHeld) {
  host::TerminalReplyFilter f;
  std::string out;
  f.feed("ab\e[<0;1", out);
  EXPECT_EQ(out, "ab");
  EXPECT_TRUE(f.holding());
  f.feed("0;10M", out);
  EXPECT_EQ(out, "ab");
  EXPECT_FALSE(f.holding());
  f.feed("\e[15~", out);
  EXPECT_EQ(out, "ab\e[15~");
  EXPECT_FALSE(f.holding());
}

}  // namespace
