#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "support/machine_fixture.h"

namespace {

class ConsoleTest : public test::MachineTest {
 protected:
  void SetUp() override {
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
  EXPECT_EQ(cursor_col1(), 1);
}

TEST_F(ConsoleTest, BackspaceEditsTheLineAndTheEcho) {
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

TEST_F(ConsoleTest, KeepsNinetyNineCharactersAndBeepsForTheRest) {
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
