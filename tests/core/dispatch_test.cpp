// The keyboard step of the main loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispatch.h"
#include "core_fixture.h"
#include "pc/pc.h"
#include "support/param_name.h"

namespace {

class DispatchTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // A command started by mistake would wait for keys that never come.
    system.max_waits = 5000;
    config.port_base = 0x3F8;
    com_open();
    // The first read throws away what is in the keyboard buffer, so it has to be done before a
    // test types its keys.
    ASSERT_EQ(kbd_read(), KEY_NONE);  // past the enhanced-keyboard test
  }

  // Counts the keys dispatch_key() takes. When it finds none but some are still pending, deliver()
  // moves them on and the loop tries again; 64 rounds bound the loop should a key stay pending.
  int dispatch_all() {
    int n = 0;
    for (int i = 0; i < 64; ++i) {
      if (!dispatch_key()) {
        if (keys.pending() == 0) break;
        deliver();
        continue;
      }
      ++n;
    }
    return n;
  }

  std::vector<std::string> picture() {
    std::vector<std::string> s;
    for (int r = 1; r <= 25; ++r) s.push_back(screen_row(r));
    return s;
  }
};

TEST_F(DispatchTest, NoKeyDoesNothing) {
  EXPECT_FALSE(dispatch_key());
  EXPECT_EQ(line.sent(), "");
}

TEST_F(DispatchTest, CharacterKeysGoOutUnchanged) {
  keys.type("a\r\b\x1b");
  keys.key(0x1E, 0x01, true);  // Ctrl+A
  keys.key(0x35, 0xE1);        // a character above 127
  EXPECT_EQ(dispatch_all(), 6);
  EXPECT_EQ(line.sent(), "a\r\b\x1b\x01\xE1");
}

TEST_F(DispatchTest, ExtendedKeysWithoutACommandSendNothing) {
  const std::vector<std::string> before = picture();
  for (uint8_t scan : {0x52, 0x53, 0x54, 0x68, 0x4B, 0x4D}) keys.extended(scan);
  keys.grey(0x4B);
  keys.grey(0x53);
  keys.alt('a');
  // Six keypad keys, two grey ones and Alt/A make nine: they are taken, yet nothing is sent and
  // the screen text stays.
  EXPECT_EQ(dispatch_all(), 9);
  // F11 and F12 (no make code of their own on the test keyboard).
  for (uint16_t word : {0x8500, 0x8600}) {
    // The words go straight into the keyboard buffer, so the loop finds them without a deliver().
    PcRegs r;
    r.ax = 0x0500;
    r.cx = word;
    pc_int86(0x16, r);
  }
  EXPECT_EQ(dispatch_all(), 2);
  EXPECT_EQ(line.sent(), "");
  EXPECT_EQ(picture(), before);
}

TEST_F(DispatchTest, DownAndPageDownOnTheBottomRowDoNothing) {
  // On row 25 the viewer must not start: it would swallow the z, which has to reach the line.
  win_gotoxy(1, 25);
  const std::vector<std::string> before = picture();
  keys.extended(0x50);
  keys.grey(0x51);
  keys.type("z");
  EXPECT_EQ(dispatch_all(), 3);
  EXPECT_EQ(line.sent(), "z");
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(scr_depth(), 0);
}

struct ScrollCase {
  uint8_t scan;
  uint8_t ch;  // 0: keypad, E0h: the grey block
};

class DispatchScrollTest : public DispatchTest, public ::testing::WithParamInterface<ScrollCase> {};

// The viewer takes the keys until Escape, so the Escape is not sent.
TEST_P(DispatchScrollTest, ScrollKeyAboveTheBottomRowStartsTheViewer) {
  // Row 24 is one above the bottom, which is enough for Down and Page Down to start the viewer
  // too.
  win_gotoxy(1, 24);
  const std::vector<std::string> before = picture();
  keys.key(GetParam().scan, GetParam().ch);
  keys.key(0x01, 0x1B);
  keys.type("z");
  // The count is not checked, as the viewer reads keys itself.
  dispatch_all();
  EXPECT_EQ(line.sent(), "z");
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(scr_depth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, DispatchScrollTest,
                         ::testing::Values(ScrollCase{0x48, 0}, ScrollCase{0x48, 0xE0},
                                           ScrollCase{0x47, 0}, ScrollCase{0x49, 0xE0},
                                           ScrollCase{0x4F, 0}, ScrollCase{0x50, 0},
                                           ScrollCase{0x51, 0xE0}),
                         [](const auto& i) { return test::param_name({"scan", test::hex2(i.param.scan), i.param.ch ? "grey" : "keypad"}); });

TEST_F(DispatchTest, AltXEndsTheProgram) {
  keys.alt('x');
  // dispatch_key() does not wait, so the key has to be in the buffer before the single call.
  deliver();
  EXPECT_EQ(run_until_exit([] { dispatch_key(); }), 0);
}

}  // namespace
