// F7, forward from file: the message-entry dialogue with a scripted BBS,
// the file's pieces and end lines, and the abort texts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bbs_peer.h"
#include "forward/forward_file.h"
#include "forward_fixture.h"

namespace {

using test::BbsPeer;
using Lines = std::vector<std::string>;

// A BBS's message entry: a send command asks for the title, the title for
// the text, and an end line brings the command prompt back.
class MessageEntryBbs {
 public:
  std::string operator()(const std::string& line) {
    switch (state_) {
      case State::command:
        if (!line.empty() && (line[0] == 'S' || line[0] == 's')) {
          state_ = State::title;
          return "Enter title of message:\r\n";
        }
        return "Eh?\r\nde N0BBS>\r\n";
      case State::title:
        state_ = State::text;
        return "Enter message.  End with /EX or ^Z in first column\r\n";
      case State::text:
        if (line == "ex" || (line.size() >= 3 && line[0] == '/' && (line[1] | 0x20) == 'e' &&
                             (line[2] | 0x20) == 'x')) {
          state_ = State::command;
          return "Msg queued\r\nde N0BBS>\r\n";
        }
        return "";
    }
    return "";
  }

 private:
  enum class State { command, title, text } state_ = State::command;
};

class ForwardFileTest : public test::ForwardTest {
 protected:
  // Types the name at the prompt and runs F7 against the BBS; the test
  // machine would report a wait without end if the command hung.
  void forward(const std::string& typed_name) {
    keys.type(typed_name + "\r");
    forward_from_file();
  }
  BbsPeer peer{line, system};
  MessageEntryBbs bbs;
  void SetUp() override {
    ForwardTest::SetUp();
    peer.answer = [this](const std::string& l) { return bbs(l); };
  }
};

TEST_F(ForwardFileTest, OneMessageStepByStep) {
  write_file("OUT.TXT", "SP N0CALL @ N0BBS\nHello there\nFirst line\n\nLast line\n/EX\n");
  forward("OUT.TXT");
  EXPECT_EQ(peer.transcript,
            (Lines{"> SP N0CALL @ N0BBS", "< Enter title of message:\r\n", "> Hello there",
                   "< Enter message.  End with /EX or ^Z in first column\r\n", "> First line", "> ",
                   "> Last line", "> /EX", "< Msg queued\r\nde N0BBS>\r\n"}));
  EXPECT_EQ(line.sent(), "SP N0CALL @ N0BBS\rHello there\rFirst line\r\rLast line\r/EX\r");
  EXPECT_TRUE(screen_shows("Enter name of file to forward: OUT.TXT"));
  EXPECT_TRUE(screen_shows("de N0BBS>"));
}

TEST_F(ForwardFileTest, UnopenableFileSendsNothing) {
  forward("NOSUCH.TXT");
  EXPECT_TRUE(screen_shows("Unable to open NOSUCH.TXT"));
  EXPECT_EQ(line.sent(), "");
}

TEST_F(ForwardFileTest, TypedNameIsKeptTo99Characters) {
  const std::string name(99, 'n');
  write_file(name, "SP A\nT\n/EX\n");
  forward(name + "tail");
  EXPECT_EQ(peer.lines, (Lines{"SP A", "T", "/EX"}));
}

struct FileCase {
  const char* name;
  std::string file;
  Lines sent;
  std::string shown;  // a line the screen shows at the end, if any
  friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }
};

class ForwardFileCases : public ForwardFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ForwardFileCases, SendsTheFileAsTheBbsExpects) {
  const FileCase& c = GetParam();
  write_file("MSGS.TXT", c.file);
  forward("MSGS.TXT");
  EXPECT_EQ(peer.lines, c.sent);
  if (!c.shown.empty()) {
    EXPECT_TRUE(screen_shows(c.shown)) << screen_text();
  }
}

const std::string L88(88, 'x'), L89(89, 'y'), L200(200, 'z');

INSTANTIATE_TEST_SUITE_P(
    Files, ForwardFileCases,
    ::testing::Values(
        FileCase{"EmptyFile", "", {}, ""},
        FileCase{"ThreeMessages",
                 "SP A\nT1\nb1\n/EX\nSB ALL @ WW\nT2\n/ex\nsp C\nT3\nb3\nb4\n/Ex and more\n",
                 {"SP A", "T1", "b1", "/EX", "SB ALL @ WW", "T2", "/ex", "sp C", "T3", "b3", "b4",
                  "/Ex and more"},
                 ""},
        FileCase{"LastMessageWithoutEndLine", "SP A\nT1\n/EX\nSP B\nT2\nbody\n",
                 {"SP A", "T1", "/EX", "SP B", "T2", "body", "ex"}, ""},
        FileCase{"DosLineEnds", "SP A\r\nT1\r\nbody\r\n/EX\r\n", {"SP A", "T1", "body", "/EX"}, ""},
        FileCase{"BlankLineAfterEndLineAborts", "SP A\nT1\n/EX\n\nSP B\nT2\n/EX\n",
                 {"SP A", "T1", "/EX"}, "Forwarding aborted, you are back in manual mode"},
        FileCase{"FoundTextFollowsTheWordDirectly", "SP A\nT1\n/EX\nXP B\nT2\n/EX\n",
                 {"SP A", "T1", "/EX"}, "Expected an S command to send, foundXP B"},
        FileCase{"FirstLineNotASendLine", "Hello\nSP A\n", {},
                 "Expected an S command to send, foundHello"},
        FileCase{"CtrlZEndsTheFile", "SP A\nT1\nbody\n\x1Amore\n/EX\n", {"SP A", "T1", "body", "ex"},
                 ""},
        // A line is sent in pieces of 89; the line end right after a
        // piece ends it and sends no empty line of its own.
        FileCase{"BodyLinesOf88And89And200", "SP A\nT\n" + L88 + "\n" + L89 + "\n" + L200 + "\n/EX\n",
                 {"SP A", "T", L88, L89, L200.substr(0, 89), L200.substr(89, 89), L200.substr(178),
                  "/EX"},
                 ""},
        FileCase{"LinesOf89And178WithDosLineEnds",
                 "SP A\r\n" + L89 + "\r\n" + L89 + L89 + "\r\n\r\n/EX\r\n",
                 {"SP A", L89, L89, L89, "", "/EX"}, ""},
        FileCase{"EndLineOf89", "SP A\nT\n/EX" + L88.substr(2) + "\nSP B\nT\n/EX\n",
                 {"SP A", "T", "/EX" + L88.substr(2), "SP B", "T", "/EX"}, ""},
        FileCase{"BlankBodyLine", "SP A\nT\n\n/EX\n", {"SP A", "T", "", "/EX"}, ""},
        FileCase{"LastLineWithoutLineEndIsSent", "SP A\nT\nlast body", {"SP A", "T", "last body", "ex"},
                 ""},
        FileCase{"EndLineWithoutLineEndIsSent", "SP A\nT\nbody\n/EX", {"SP A", "T", "body", "/EX"}, ""},
        FileCase{"TitleWithoutLineEndIsSent", "SP A\nTitle", {"SP A", "Title", "ex"}, ""},
        FileCase{"FileEndsAfterTheSendLine", "SP A\nT\n/EX\nSP B\n", {"SP A", "T", "/EX"},
                 "Nothing follows the send line SP B: that message was not sent"},
        FileCase{"FileEndsAfterASendLineWithoutLineEnd", "SP B", {},
                 "Nothing follows the send line SP B: that message was not sent"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(ForwardFileTest, EmptyFileShowsOnlyTheNewLine) {
  write_file("EMPTY.TXT", "");
  forward("EMPTY.TXT");
  EXPECT_EQ(row_text(1), "Enter name of file to forward: EMPTY.TXT");
  EXPECT_EQ(cursor_row1(), 2);
  EXPECT_EQ(cursor_col1(), 1);
  EXPECT_EQ(line.sent(), "");
}

TEST_F(ForwardFileTest, RefusedSendCommandWaitsUntilAltXEndsTheProgram) {
  write_file("OUT.TXT", "SP A\nT\n/EX\n");
  peer.answer = [](const std::string&) { return std::string("No such user\r\nde N0BBS>\r\n"); };
  int quiet = 0;
  peer.when_quiet = [&] {
    if (++quiet == 30) keys.alt('x');
  };
  keys.type("OUT.TXT\r");
  EXPECT_EQ(run_until_exit([] { forward_from_file(); }), 0);
  EXPECT_EQ(peer.lines, (Lines{"SP A"}));
}

// After the link's end nothing more of the file goes out: with the TNC
// back in command mode, the rest of the file would be taken as commands.
class ForwardLinkEndTest : public ForwardFileTest {
 protected:
  // Runs F7 with Alt/X as the way out should it wait without end; true
  // when it came back by itself.
  bool forward_returns(const std::string& name) {
    int quiet = 0;
    peer.when_quiet = [&] {
      if (++quiet == 30) keys.alt('x');
    };
    keys.type(name + "\r");
    return run_until_exit([] { forward_from_file(); }) == -1;
  }
  const std::string file = "SP A\nT\nline 1+2\nMYCALL N0EVIL\n/EX\nSP B\nT2\n/EX\n";
  const std::string stopped = "Forwarding stopped: the link has ended; the rest of OUT.TXT was not sent";
};

TEST_F(ForwardLinkEndTest, WhileAPromptIsAwaited) {
  write_file("OUT.TXT", file);
  peer.answer = [this](const std::string& l) {
    return l == "T" ? std::string("\r\n*** DISCONNECTED\r\ncmd:") : bbs(l);
  };
  ASSERT_TRUE(forward_returns("OUT.TXT"));
  EXPECT_EQ(line.sent(), "SP A\rT\r");
  EXPECT_TRUE(screen_shows(stopped)) << screen_text();
}

TEST_F(ForwardLinkEndTest, WhileALineIsSent) {
  write_file("OUT.TXT", file);
  // The TNC reports the disconnect among the echoes of a body line.
  peer.echo = [](uint8_t b) {
    return b == '1' ? std::string("1\r\n*** DISCONNECTED\r\ncmd:") : std::string(1, static_cast<char>(b));
  };
  ASSERT_TRUE(forward_returns("OUT.TXT"));
  // The byte after the 1 was on its way when the report came; the line
  // gets no CR, and nothing of the file follows.
  EXPECT_EQ(line.sent(), "SP A\rT\rline 1+");
  EXPECT_TRUE(screen_shows(stopped)) << screen_text();
}

TEST_F(ForwardFileTest, OtherKeysDoNotStopTheForwarding) {
  write_file("OUT.TXT", "SP A\nT\nbody\n/EX\n");
  keys.type("OUT.TXT\r");
  keys.key(0x01, 27);  // Escape, then a letter, while it runs
  keys.type("q");
  forward_from_file();
  EXPECT_EQ(peer.lines, (Lines{"SP A", "T", "body", "/EX"}));
  EXPECT_EQ(kbd_read(), KEY_NONE);
}

}  // namespace
