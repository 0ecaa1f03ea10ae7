// The built-in TNC's interpreter on a fake link and a clock the test
// moves: what the terminal sees, what goes to the link, and the modes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/tnc/tnc_interpreter.h"

namespace {

using host::TncInterpreter;
using Mode = TncInterpreter::Mode;
using LinkState = TncInterpreter::LinkState;

class FakeLink : public host::TncLink {
 public:
  std::string connected_call;
  int connects = 0;
  int disconnects = 0;
  int flushes = 0;
  std::string sent;
  size_t room = 65536;
  bool transparent = false;

  void connect(const std::string& call, const std::vector<std::string>& path) override {
    via = path;
    connected_call = call;
    ++connects;
  }
  void disconnect() override { ++disconnects; }
  size_t send(const uint8_t* data, size_t n) override {
    EXPECT_LE(n, room) << "sent more than the link has room for";
    sent.append(reinterpret_cast<const char*>(data), n);
    return n;
  }
  size_t tx_room() override { return room; }
  void flush() override { ++flushes; }
  void set_transparent(bool on) override { transparent = on; }
  void hold(bool) override {}
  bool pending() override { return false; }
  void deliver(host::TncLinkEvents&, size_t) override {}
  std::string describe() const override { return "a test link"; }

  // As a radio link.
  bool is_radio = false;
  host::TncSettings settings;
  std::vector<std::string> via;
  std::vector<std::string> unproto;  // UI frames sent
  bool radio() const override { return is_radio; }
  void configure(const host::TncSettings& s) override { settings = s; }
  void send_unproto(const uint8_t* data, size_t n) override {
    unproto.emplace_back(reinterpret_cast<const char*>(data), n);
  }
};

std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// Bytes typed after this much quiet.
struct Step {
  int64_t after_ms;
  std::string bytes;
};

struct Tnc {
  FakeLink link;
  std::string out;  // what the terminal received since the last type()
  int64_t now_ms = 1'000'000;
  TncInterpreter tnc{link,
                     [this](const uint8_t* data, size_t n) {
                       out.append(reinterpret_cast<const char*>(data), n);
                     },
                     [this] { return now_ms; }};

  // Types `s` at once; returns what the terminal got back.
  std::string type(const std::string& s) {
    out.clear();
    size_t taken = tnc.input(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    EXPECT_EQ(taken, s.size());
    return out;
  }
  std::string from_link(const std::string& s) {
    out.clear();
    tnc.link_data(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    return out;
  }
  std::string after_ms(int64_t ms) {
    out.clear();
    now_ms += ms;
    tnc.tick();
    return out;
  }
  void type_steps(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      after_ms(s.after_ms);
      type(s.bytes);
    }
  }
  // Connected to N0BBS, in converse mode, with the terminal's record clear.
  void connect() {
    type("C N0BBS\r");
    tnc.link_connected();
    out.clear();
    link.sent.clear();
  }
};

TEST(TncInterpreter, GreetsWithABannerAndThePrompt) {
  Tnc t;
  t.tnc.start();
  EXPECT_EQ(t.out, "KAVOT built-in TNC, a test link (HELP lists the commands)\r\ncmd:");
  EXPECT_EQ(t.tnc.mode(), Mode::command);
}

// Each line typed at "cmd:" is echoed, answered on lines ending CR LF,
// and followed by a new prompt.
TEST(TncInterpreter, AnswersEachCommandTnc2Style) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"   ", ""},
      {"xyzzy", "?EH\r\n"},
      {"m", "?only on a radio line (kiss: or agw:)\r\n"},  // M is MONITOR, not MYCALL
      {"paclen 100", "?only on a radio line (kiss: or agw:)\r\n"},
      {"connects", "?EH\r\n"},
      {"conversx", "?EH\r\n"},
      {"c", "Link state is: DISCONNECTED\r\n"},
      {"CO", "Link state is: DISCONNECTED\r\n"},
      {"connect", "Link state is: DISCONNECTED\r\n"},
      {"k", "?not connected\r\n"},
      {"CONV", "?not connected\r\n"},
      {"converse", "?not connected\r\n"},
      {"t", "?not connected\r\n"},
      {"Trans", "?not connected\r\n"},
      {"d", "?not connected\r\n"},
      {"DISC", "?not connected\r\n"},
      {"d now", "?bad parameter\r\n"},
      {"e", "ECHO ON\r\n"},
      {"ECHO off", "was ON\r\n"},
      {"echo yes", "was ON\r\n"},
      {"echo maybe", "?bad parameter\r\n"},
      {"echo on off", "?bad parameter\r\n"},
      {"my", "MYCALL NOCALL\r\n"},
      {"MYCALL n0call-5", "was NOCALL\r\n"},
      {"mycall toolong", "?bad callsign\r\n"},
      {"mycall n0call-16", "?bad callsign\r\n"},
      {"mycall n0-call", "?bad callsign\r\n"},
      {"c n0bbs v w1aw", "?digipeaters only on a radio line (kiss: or agw:)\r\n"},
      {"c n0bbs w1aw", "?bad parameter: give the path as C CALL V DIGI1,DIGI2\r\n"},
      {"c n0bbs-99", "?bad callsign\r\n"},
      {"k now", "?bad parameter\r\n"},
  };
  for (const auto& [line, answer] : cases) {
    SCOPED_TRACE(line);
    Tnc t;
    EXPECT_EQ(t.type(std::string(line) + "\r"), std::string(line) + "\r\n" + answer + "cmd:");
    EXPECT_EQ(t.link.connects, 0);
    EXPECT_EQ(t.tnc.mode(), Mode::command);
  }
}

TEST(TncInterpreter, SettingsTakeEffect) {
  Tnc t;
  t.type("MY n0call-0\r");
  EXPECT_EQ(t.tnc.mycall(), "N0CALL");  // SSID 0 is the plain call
  EXPECT_EQ(t.type("MY\r"), "MY\r\nMYCALL N0CALL\r\ncmd:");

  t.type("ECHO OFF\r");
  EXPECT_FALSE(t.tnc.echo());
  // Nothing typed comes back now; the answer starts a line of its own.
  EXPECT_EQ(t.type("ECHO\r"), "\r\nECHO OFF\r\ncmd:");
}

TEST(TncInterpreter, HelpListsEveryCommand) {
  for (const char* word : {"HELP", "h", "?"}) {
    Tnc t;
    std::string help = t.type(std::string(word) + "\r");
    for (const char* name : {"CONNECT", "DISCONNECT", "CONVERSE", "TRANS", "ECHO", "MYCALL"})
      EXPECT_NE(help.find(name), std::string::npos) << word << " lacks " << name;
    EXPECT_EQ(help.substr(help.size() - 6), "\r\ncmd:");
  }
}

TEST(TncInterpreter, CommandLineEditingAndLimits) {
  Tnc t;
  // Backspace and DEL rub out; on an empty line they do nothing.
  EXPECT_EQ(t.type("\bEX\b\x7F"), "EX\b \b\b \b");
  EXPECT_EQ(t.type("ECHO\r"), "ECHO\r\nECHO ON\r\ncmd:");
  // LF after CR and other control bytes are ignored.
  EXPECT_EQ(t.type("\n\x01\x03"), "");
  // A line longer than the TNC keeps is refused whole, not cut.
  std::string endless(TncInterpreter::kCommandLineMax + 1, 'E');
  std::string echoed = t.type(endless + "\r");
  EXPECT_EQ(echoed,
            std::string(TncInterpreter::kCommandLineMax, 'E') + "\r\n?too long\r\ncmd:");
}

TEST(TncInterpreter, ConnectReportsTheCallAndEntersConverseMode) {
  Tnc t;
  EXPECT_EQ(t.type("c n0bbs-3\r"), "c n0bbs-3\r\ncmd:");
  EXPECT_EQ(t.link.connected_call, "N0BBS-3");
  EXPECT_EQ(t.tnc.link_state(), LinkState::connecting);
  // The interpreter answers while the link works.
  EXPECT_EQ(t.type("C\r"), "C\r\nLink state is: CONNECT in progress to N0BBS-3\r\ncmd:");
  EXPECT_EQ(t.type("C N0XYZ\r"), "C N0XYZ\r\n?connect in progress\r\ncmd:");
  EXPECT_EQ(t.link.connects, 1);

  t.out.clear();
  t.tnc.link_connected();
  EXPECT_EQ(t.out, "\r\n*** CONNECTED to N0BBS-3\r\n");
  EXPECT_EQ(t.tnc.mode(), Mode::converse);
  EXPECT_EQ(t.tnc.link_state(), LinkState::connected);

  t.type("\x03");
  EXPECT_EQ(t.type("C N0XYZ\r"), "C N0XYZ\r\n?already connected to N0BBS-3\r\ncmd:");
  EXPECT_EQ(t.type("C\r"), "C\r\nLink state is: CONNECTED to N0BBS-3\r\ncmd:");
}

TEST(TncInterpreter, AFailedConnectSaysWhyAndStaysInCommandMode) {
  Tnc t;
  t.type("C N0BBS\r");
  t.out.clear();
  t.tnc.link_disconnected("cannot connect to 127.0.0.1:6300: Connection refused");
  EXPECT_EQ(t.out, "\r\n*** cannot connect to 127.0.0.1:6300: Connection refused\r\ncmd:");
  EXPECT_EQ(t.tnc.link_state(), LinkState::disconnected);
  EXPECT_EQ(t.tnc.mode(), Mode::command);
  // A late "connected" from the attempt given up means nothing.
  t.tnc.link_connected();
  EXPECT_EQ(t.tnc.mode(), Mode::command);
  t.type("C N0BBS\r");
  EXPECT_EQ(t.link.connects, 2);
}

TEST(TncInterpreter, ConverseEchoesEachByteAtOnceAndSendsTheLineOnCr) {
  Tnc t;
  t.connect();
  // Every byte comes back before the next is typed, as the line exchange
  // expects; the link gets nothing before the CR.
  std::string line;
  for (int b = 0; b < 256; ++b) {
    if (b == 0x03 || b == 0x08 || b == 0x0D || b == 0x7F) continue;
    line.push_back(static_cast<char>(b));
  }
  for (char c : line) ASSERT_EQ(t.type(std::string(1, c)), std::string(1, c));
  EXPECT_EQ(t.link.sent, "");
  // The CR is echoed as CR LF and ends the line on the link as CR alone.
  EXPECT_EQ(t.type("\r"), "\r\n");
  EXPECT_EQ(t.link.sent, line + "\r");
  EXPECT_GT(t.link.flushes, 0);

  // Backspace edits the line not yet sent.
  t.link.sent.clear();
  EXPECT_EQ(t.type("\bSB\x7FP N0XYZ\r"), "SB\b \bP N0XYZ\r\n");
  EXPECT_EQ(t.link.sent, "SP N0XYZ\r");

  // A line that never ends goes out in pieces, as a TNC-2 sends packets.
  t.link.sent.clear();
  t.type(std::string(TncInterpreter::kConverseLineMax + 5, 'x'));
  EXPECT_EQ(t.link.sent, std::string(TncInterpreter::kConverseLineMax, 'x'));
}

TEST(TncInterpreter, EchoOffInConverseMode) {
  Tnc t;
  t.type("ECHO OFF\r");
  t.connect();
  EXPECT_EQ(t.type("F>\r"), "");
  EXPECT_EQ(t.link.sent, "F>\r");
}

TEST(TncInterpreter, BytesForAFullLinkWaitButCtrlCGetsThrough) {
  Tnc t;
  t.connect();
  t.link.room = 4;
  const std::string typed = "abcdef\r";
  EXPECT_EQ(t.tnc.input(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()), 4u);
  // The terminal may still offer a byte, for its way out.
  EXPECT_EQ(t.tnc.input_room(), 1u);
  t.link.room = 5;
  EXPECT_EQ(t.type("\r"), "\r\n");
  EXPECT_EQ(t.link.sent, "abcd\r");

  // A far end that takes nothing: typing waits, Backspace and Ctrl-C work.
  t.link.room = 0;
  t.link.sent.clear();
  EXPECT_EQ(t.tnc.input(reinterpret_cast<const uint8_t*>("x"), 1), 0u);
  EXPECT_EQ(t.type("\x03"), "cmd:");
  t.type("T\r");
  t.after_ms(TncInterpreter::kGuardMs);
  t.type("\x03\x03\x03");
  EXPECT_EQ(t.after_ms(TncInterpreter::kGuardMs), "cmd:");
  t.type("D\r");
  EXPECT_EQ(t.link.sent, "");
  EXPECT_EQ(t.tnc.link_state(), LinkState::disconnected);
}

TEST(TncInterpreter, CtrlCLeavesConverseModeAndKGoesBack) {
  Tnc t;
  t.connect();
  EXPECT_EQ(t.type("par\x03"), "par\r\ncmd:");
  EXPECT_EQ(t.tnc.mode(), Mode::command);
  EXPECT_EQ(t.type("K\r"), "K\r\n");
  EXPECT_EQ(t.tnc.mode(), Mode::converse);
  // The line begun before Ctrl-C is still there.
  t.type("tial\r");
  EXPECT_EQ(t.link.sent, "partial\r");
}

TEST(TncInterpreter, TheStationsDataReachesTheTerminalUnchangedInEveryMode) {
  Tnc t;
  t.connect();
  EXPECT_EQ(t.from_link(all_bytes()), all_bytes());
  t.type("\x03");
  EXPECT_EQ(t.from_link(all_bytes()), all_bytes());
  t.type("T\r");
  EXPECT_EQ(t.from_link(all_bytes()), all_bytes());
}

const std::string kDropping =
    "*** not connected: what is sent is dropped (for cmd: wait 1 s, Ctrl-C, wait 1 s)\r\n";

TEST(TncInterpreter, FarEndCloseEndsTheConnection) {
  struct Case {
    const char* name;
    const char* typed;      // after connecting
    const char* last_data;  // from the station before it closed
    std::string reason;
    std::string shown;
    Mode mode;  // the terminal's mode stays unless it was at the prompt
  };
  const std::string reset = "the connection to 127.0.0.1:6300 was reset by the far end";
  const Case cases[] = {
      {"converse", "", "Bye\r\n", "", "*** DISCONNECTED\r\n" + kDropping, Mode::converse},
      {"data ends mid-line", "", "73", "", "\r\n*** DISCONNECTED\r\n" + kDropping,
       Mode::converse},
      {"data ends in CR", "", "Bye\r", "", "\n*** DISCONNECTED\r\n" + kDropping,
       Mode::converse},
      {"transparent", "\x03T\r", "Bye\r\n", "", "*** DISCONNECTED\r\n" + kDropping,
       Mode::transparent},
      // A command half typed when the news comes is shown again.
      {"command mode", "\x03MY", "Bye\r\n", "", "*** DISCONNECTED\r\ncmd:MY", Mode::command},
      {"reset", "", "Bye\r\n", reset,
       "*** " + reset + "\r\n*** DISCONNECTED\r\n" + kDropping, Mode::converse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tnc t;
    t.connect();
    t.type(c.typed);
    EXPECT_EQ(t.from_link(c.last_data), c.last_data);
    t.out.clear();
    t.tnc.link_disconnected(c.reason);
    EXPECT_EQ(t.out, c.shown);
    EXPECT_EQ(t.tnc.mode(), c.mode);
    EXPECT_EQ(t.tnc.dropping(), c.mode != Mode::command);
    EXPECT_EQ(t.tnc.link_state(), LinkState::disconnected);
    EXPECT_FALSE(t.link.transparent);
    EXPECT_EQ(t.link.disconnects, 0);
  }
}

// The rest of a file that was on its way to the station when it hung up:
// not one byte of it is echoed or carried out, a Ctrl-C inside it
// included, and the TNC says nothing more about it.
TEST(TncInterpreter, AfterTheFarEndHangsUpNothingSentBecomesACommand) {
  for (const char* into : {"", "\x03T\r"}) {
    SCOPED_TRACE(*into ? "transparent" : "converse");
    Tnc t;
    t.connect();
    t.type(into);
    t.type("SP N0XYZ\rSubject\r");
    t.tnc.link_disconnected("");
    t.link.sent.clear();
    const std::string rest =
        "Hello\r\x03MYCALL N0EVIL\rC N0EVIL\r\x03\x03\x03" "ECHO OFF\r/EX\r";
    EXPECT_EQ(t.type(rest), "");
    t.now_ms += 1;
    EXPECT_EQ(t.type(std::string(5000, 'x')), "");  // never held up
    EXPECT_EQ(t.after_ms(10 * TncInterpreter::kGuardMs), "");
    EXPECT_EQ(t.tnc.mycall(), "NOCALL");
    EXPECT_TRUE(t.tnc.echo());
    EXPECT_EQ(t.link.connects, 1);
    EXPECT_EQ(t.link.sent, "");
    EXPECT_TRUE(t.tnc.dropping());
  }
}

// Only Ctrl-C with the guard time of quiet before and after gives the
// prompt; any number of them in a row will do.
TEST(TncInterpreter, AGuardedCtrlCEndsTheDropping) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool prompt;
  };
  const Case cases[] = {
      {"one", {{1000, "\x03"}}, true},
      {"several, quickly", {{1500, "\x03\x03"}, {300, "\x03"}}, true},
      {"right after data", {{1500, "x"}, {999, "\x03"}}, false},
      {"inside data", {{1500, "x\x03y"}}, false},
      {"data follows", {{1500, "\x03"}, {999, "K\r"}}, false},
      {"YAPP end of file", {{1500, "\x03\x01"}}, false},
      {"too soon, then again", {{1500, "x"}, {10, "\x03"}, {1000, "\x03"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tnc t;
    t.connect();
    t.type("data\r");
    t.tnc.link_disconnected("");
    t.type_steps(c.steps);
    EXPECT_EQ(t.after_ms(TncInterpreter::kGuardMs - 1), "");
    EXPECT_EQ(t.after_ms(1), c.prompt ? "cmd:" : "");
    EXPECT_EQ(t.tnc.mode(), c.prompt ? Mode::command : Mode::converse);
    EXPECT_EQ(t.tnc.dropping(), !c.prompt);
  }
  // From the prompt on, the TNC answers as ever.
  Tnc t;
  t.connect();
  t.tnc.link_disconnected("");
  t.after_ms(TncInterpreter::kGuardMs);
  t.type("\x03");
  t.after_ms(TncInterpreter::kGuardMs);
  EXPECT_EQ(t.type("MY N0CALL\r"), "MY N0CALL\r\nwas NOCALL\r\ncmd:");
  t.type("C N0BBS\r");
  EXPECT_EQ(t.link.connects, 2);
}

TEST(TncInterpreter, DisconnectCommandEndsTheConnectionOrTheAttempt) {
  Tnc t;
  t.connect();
  t.type("\x03");
  EXPECT_EQ(t.type("D\r"), "D\r\n*** DISCONNECTED\r\ncmd:");
  EXPECT_EQ(t.link.disconnects, 1);
  EXPECT_EQ(t.tnc.link_state(), LinkState::disconnected);

  t.type("C N0BBS\r");
  EXPECT_EQ(t.type("disc\r"), "disc\r\n*** DISCONNECTED\r\ncmd:");
  EXPECT_EQ(t.link.disconnects, 2);
  EXPECT_EQ(t.type("D\r"), "D\r\n?not connected\r\ncmd:");
}

TEST(TncInterpreter, TransparentModePassesAllBytesBothWaysWithNoEcho) {
  Tnc t;
  t.connect();
  t.type("\x03");
  EXPECT_EQ(t.type("T\r"), "T\r\n");
  EXPECT_EQ(t.tnc.mode(), Mode::transparent);
  EXPECT_TRUE(t.link.transparent);
  // CR, BS, DEL, Ctrl-C inside data: all pass, none is echoed or buffered.
  EXPECT_EQ(t.type(all_bytes()), "");
  EXPECT_EQ(t.link.sent, all_bytes());
  t.link.sent.clear();
  for (char c : all_bytes()) {
    t.now_ms += 1;
    t.type(std::string(1, c));
  }
  EXPECT_EQ(t.link.sent, all_bytes());
  EXPECT_EQ(t.tnc.mode(), Mode::transparent);
}

// Three Ctrl-C end transparent mode only with the guard time of quiet
// before and after them; anywhere else they are data and reach the link.
TEST(TncInterpreter, TransparentModeEndsOnlyOnGuardedCtrlC) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string sent;  // what the link got
    bool escaped;
  };
  const std::string c3 = "\x03\x03\x03";
  const Case cases[] = {
      {"guarded", {{1000, "\x03"}, {999, "\x03"}, {10, "\x03"}}, "", true},
      {"at once", {{1500, c3}}, "", true},
      {"right after TRANS", {{0, c3}}, c3, false},
      {"right after data", {{1500, "x"}, {999, c3}}, "x" + c3, false},
      {"data follows", {{1500, c3}, {999, "y"}}, c3 + "y", false},
      {"a fourth", {{1500, c3}, {10, "\x03"}}, c3 + "\x03", false},
      {"only two", {{1500, "\x03\x03"}}, "\x03\x03", false},
      {"too slow", {{1500, "\x03\x03"}, {1000, "\x03"}}, "\x03\x03\x03", false},
      // The slow one is data, but the three after it are an escape.
      {"too slow, then three", {{1500, "\x03"}, {1000, c3}}, "\x03", true},
      {"YAPP end of file", {{1500, "\x03\x01"}}, "\x03\x01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tnc t;
    t.connect();
    t.type("\x03T\r");
    t.type_steps(c.steps);
    std::string shown = t.after_ms(TncInterpreter::kGuardMs - 1);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(t.tnc.mode(), Mode::transparent) << "left before the quiet after";
    shown = t.after_ms(1);
    EXPECT_EQ(t.link.sent, c.sent);
    EXPECT_EQ(t.tnc.mode(), c.escaped ? Mode::command : Mode::transparent);
    EXPECT_EQ(t.link.transparent, !c.escaped);
    EXPECT_EQ(shown, c.escaped ? "cmd:" : "");
  }
}

// A program that idles sleeps until news unless the TNC asks for a tick:
// held Ctrl-C must get theirs when the guard time ends.
TEST(TncInterpreter, SaysWhenHeldCtrlCNeedTheirTick) {
  Tnc t;
  t.connect();
  t.type("\x03T\r");
  EXPECT_EQ(t.tnc.tick_due_in_ms(), -1);
  t.after_ms(1500);
  t.type("\x03\x03\x03");
  EXPECT_EQ(t.tnc.tick_due_in_ms(), TncInterpreter::kGuardMs);
  t.now_ms += 400;
  EXPECT_EQ(t.tnc.tick_due_in_ms(), TncInterpreter::kGuardMs - 400);
  EXPECT_EQ(t.after_ms(TncInterpreter::kGuardMs - 400), "cmd:");
  EXPECT_EQ(t.tnc.tick_due_in_ms(), -1);
}

TEST(TncInterpreter, AfterTheEscapeTheTerminalTalksToCommandMode) {
  Tnc t;
  t.connect();
  t.type("\x03T\r");
  t.after_ms(2000);
  t.type("\x03\x03\x03");
  // The quiet has passed when the next byte comes: it is a command.
  t.now_ms += 2000;
  EXPECT_EQ(t.type("K\r"), "cmd:K\r\n");
  EXPECT_EQ(t.tnc.mode(), Mode::converse);
  EXPECT_EQ(t.link.sent, "");
}

}  // namespace

namespace {

// On a radio link: the commands a TNC-2 has for the air, in the same
// table form.
TEST(TncInterpreter, TakesTheRadioCommandsOnARadioLink) {
  const std::pair<const char*, const char*> cases[] = {
      {"m", "MONITOR OFF\r\n"},
      {"monitor on", "was OFF\r\n"},
      {"mon maybe", "?bad parameter\r\n"},
      {"cono", "CONOK OFF\r\n"},
      {"mh", "no stations heard\r\n"},
      {"u", "UNPROTO CQ\r\n"},
      {"unproto APRS v wide1-1,wide2-2", "was CQ\r\n"},
      {"u cq via", "?bad parameter: give UNPROTO CALL or UNPROTO CALL V DIGI1,DIGI2\r\n"},
      {"p", "PACLEN 128\r\n"},
      {"paclen 256", "was 128\r\n"},
      {"paclen 257", "?bad parameter: PACLEN takes 1 to 256\r\n"},
      {"paclen 0", "?bad parameter: PACLEN takes 1 to 256\r\n"},
      {"pac -1", "?bad parameter: PACLEN takes 1 to 256\r\n"},
      {"max 7", "was 4\r\n"},
      {"max 8", "?bad parameter: MAXFRAME takes 1 to 7\r\n"},
      {"f 15", "was 3\r\n"},
      {"re 0", "was 10\r\n"},
      {"res", "RESPTIME 5\r\n"},
      {"ch 0", "was 30\r\n"},
      {"tx 25", "was 30\r\n"},
      {"pe 255", "was 63\r\n"},
      {"sl 5", "was 10\r\n"},
      {"hb 9600", "was 1200\r\n"},
      {"c n0bbs v d1,d2 d3", ""},
  };
  for (const auto& [line, answer] : cases) {
    SCOPED_TRACE(line);
    Tnc t;
    t.link.is_radio = true;
    EXPECT_EQ(t.type(std::string(line) + "\r"), std::string(line) + "\r\n" + answer + "cmd:");
  }
  Tnc t;
  t.link.is_radio = true;
  t.type("u APRS v wide1-1,wide2-2\r");
  t.type("paclen 200\r");
  EXPECT_EQ(t.link.settings.unproto, "APRS");
  EXPECT_EQ(t.link.settings.unproto_via, (std::vector<std::string>{"WIDE1-1", "WIDE2-2"}));
  EXPECT_EQ(t.link.settings.paclen, 200);
  t.type("c n0bbs v d1,d2 d3\r");
  EXPECT_EQ(t.link.via, (std::vector<std::string>{"D1", "D2", "D3"}));
}

// Not connected, converse mode sends each line as UI frames of at most
// PACLEN bytes; heard frames show only with MONITOR ON and not connected.
TEST(TncInterpreter, UnconnectedConverseSendsUiFramesAndMonitorShowsTheAir) {
  Tnc t;
  t.link.is_radio = true;
  t.type("paclen 4\r");
  t.type("k\r");
  EXPECT_EQ(t.tnc.mode(), Mode::converse);
  t.type("hello\r");
  EXPECT_EQ(t.link.unproto, (std::vector<std::string>{"hell", "o\r"}));
  t.type("\x03");

  t.out.clear();
  t.tnc.link_heard("N0BBS", "N0BBS>CQ: hi");
  EXPECT_EQ(t.out, "") << "MONITOR is off";
  t.type("m on\r");
  t.out.clear();
  t.tnc.link_heard("N0XYZ", "N0XYZ>CQ: there");
  EXPECT_EQ(t.out, "\r\nN0XYZ>CQ: there\r\n");  // off the prompt's line
  t.connect();
  t.tnc.link_heard("N0XYZ", "N0XYZ>CQ: again");
  EXPECT_EQ(t.out, "") << "not while connected";
  t.type("\x03");
  // The latest first, each with the day and time it was last heard.
  const std::string heard = t.type("mh\r");
  char call1[8], call2[8], month[4];
  int day, h, m, sec, end = -1;
  const int n = std::sscanf(heard.c_str(), "mh\r\n%7s %d-%3s %d:%d:%d\r\n%7s %*d-%*3s %*d:%*d:%*d\r\ncmd:%n",
                            call1, &day, month, &h, &m, &sec, call2, &end);
  EXPECT_EQ(n, 7) << heard;
  EXPECT_EQ(end, static_cast<int>(heard.size())) << heard;
  EXPECT_EQ(std::string(call1) + " " + call2, "N0XYZ N0BBS");
}

// CONOK ON: a call taken by the link is a connection like one made.
TEST(TncInterpreter, AnIncomingCallConnectsInConverseMode) {
  Tnc t;
  t.link.is_radio = true;
  t.tnc.link_incoming("N0XYZ-3");
  EXPECT_EQ(t.out, "*** CONNECTED to N0XYZ-3\r\n");
  EXPECT_EQ(t.tnc.link_state(), LinkState::connected);
  EXPECT_EQ(t.tnc.mode(), Mode::converse);
  t.type("hi\r");
  EXPECT_EQ(t.link.sent, "hi\r");
}

}  // namespace
