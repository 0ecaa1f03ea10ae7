/*
 * Exercises pc_read_line, the console's line input: queued keys are edited, echoed at the cursor
 * and returned as a string with its length, or -1 once input has ended. Each test begins with the
 * cursor at row 5, column 11, so the echo is looked for at screen_row(5).substr(10). Break keys
 * are followed through int 23h, either to the end of the program or back into the line.
 */
#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "support/machine_fixture.h"

namespace {

class ConsoleTest : public test::MachineTest {
 protected:
  void SetUp() override {
    // The base class comes first: pc_int86 below needs a machine to act on.
    MachineTest::SetUp();
    PcRegs r;
    r.ax = 0x0200;
    r.dx = PcRegs::pair(4, 10);  // prompt position: row 5, column 11
    pc_int86(0x10, r);
  }
  int read(int size = 100) { return pc_read_line(buf, size); }
  char buf[100] = {};
};

TEST_F(ConsoleTest, EchoesAtTheCursorAndEnterEchoesOnlyCr) {
  keys.type("abc");
  keys.enter();
  EXPECT_EQ(read(), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(screen_row(5).substr(10, 4), "abc ");
  EXPECT_EQ(cursor_row1(), 5);
  // CR alone takes the cursor to column 1; with no LF it stays in row 5.
  EXPECT_EQ(cursor_col1(), 1);
}

TEST_F(ConsoleTest, BackspaceEditsTheLineAndTheEcho) {
  // "abx" loses x and b, c makes it "ac", and of the next four Backspaces two find nothing to
  // remove, leaving only d.
  keys.type("abx\b\bc\b\b\b\bd");  // more Backspaces than characters
  keys.enter();
  EXPECT_EQ(read(), 1);
  EXPECT_STREQ(buf, "d");
  EXPECT_EQ(screen_row(5).substr(10, 4), "d   ");
}

TEST_F(ConsoleTest, EscapeStartsTheLineAgain) {
  keys.type("wrong");
  keys.key(0x01, 0x1B);
  keys.type("ok");
  keys.enter();
  EXPECT_EQ(read(), 2);
  EXPECT_STREQ(buf, "ok");
  EXPECT_EQ(screen_row(5).substr(10, 6), "ok    ");
}

struct BreakCase {
  bool ctrl_break;   // else Ctrl-C
  bool own_handler;  // the program's int 23h handler, which returns
};

class ConsoleBreakTest : public ConsoleTest, public ::testing::WithParamInterface<BreakCase> {};

// Global because the handler is a lambda without captures and cannot reach the fixture.
int breaks_handled = 0;

// Ctrl-C and Ctrl+Break are DOS's break: its own handler ends the program
// (streams completed); a handler of the program's that returns lets the
// line start afresh.
TEST_P(ConsoleBreakTest, EndsTheProgramUnlessAHandlerReturns) {
  const BreakCase& c = GetParam();
  breaks_handled = 0;
  if (c.own_handler) pc_setvect(0x23, [] { ++breaks_handled; });
  keys.type("wrong");
  if (c.ctrl_break)
    keys.key(0x46, 0, /*ctrl=*/true);
  else
    keys.key(0x2E, 0x03, /*ctrl=*/true);
  keys.type("ok");
  keys.enter();
  // A value that remains only if the program ends before read() returns.
  int got = -2;
  const int status = run_until_exit([&] { got = read(); });
  if (c.own_handler) {
    EXPECT_EQ(status, -1);
    EXPECT_EQ(breaks_handled, 1);
    EXPECT_EQ(got, 2);
    EXPECT_STREQ(buf, "ok");
  } else {
    EXPECT_EQ(status, 130);
    EXPECT_EQ(got, -2);
    // Ctrl+Break also empties the keyboard buffer of what was typed ahead.
    EXPECT_EQ(screen_row(5).substr(10, 7), c.ctrl_break ? "^C     " : "wrong^C");
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, ConsoleBreakTest,
                         ::testing::Values(BreakCase{false, false}, BreakCase{true, false},
                                           BreakCase{false, true}, BreakCase{true, true}));

TEST_F(ConsoleTest, KeepsNinetyNineCharactersAndBeepsForTheRest) {
  // A size of 100 leaves room for 99 characters and the terminator, so each of the four y's rings
  // the bell.
  keys.type(std::string(99, 'x') + "yyyy");
  keys.enter();
  EXPECT_EQ(read(100), 99);
  EXPECT_EQ(std::string(buf), std::string(99, 'x'));
  EXPECT_EQ(display.bells, 4);
}

TEST_F(ConsoleTest, ExtendedKeysAreIgnored) {
  keys.extended(0x3B);
  keys.grey(0x48);
  keys.type("k");
  keys.enter();
  EXPECT_EQ(read(), 1);
  EXPECT_STREQ(buf, "k");
}

TEST_F(ConsoleTest, EndedInputGivesMinusOneOrThePartialLine) {
  EXPECT_EQ(read(), -1);
  keys.type("part");
  EXPECT_EQ(read(), 4);
  EXPECT_STREQ(buf, "part");
  EXPECT_EQ(read(), -1);
}

TEST_F(ConsoleTest, IdlesUntilKeysComeLater) {
  keys.end_when_empty = false;
  // Runs during each wait; the keys arrive in the third, and the read must finish without a
  // fourth.
  system.during_wait = [this] {
    if (system.waits == 3) {
      keys.type("go");
      keys.enter();
    }
  };
  EXPECT_EQ(read(), 2);
  EXPECT_STREQ(buf, "go");
  EXPECT_EQ(system.waits, 3);
}

}  // namespace
