// The keyboard reader, the enhanced-keyboard test and the Ctrl+Break hook.
#include <gtest/gtest.h>

#include <string>

#include "core/dispatch.h"
#include "core_fixture.h"
#include "pc/pc.h"
#include "support/param_name.h"

namespace {

class KeyboardTest : public test::CoreTest {
 protected:
  // The first read runs the enhanced-keyboard test, which empties the
  // buffer: tests of later keys get past it first.
  void first_read() { ASSERT_EQ(kbd_read(), KEY_NONE); }

  void type_and_deliver() {
    for (int i = 0; i < 64 && keys.pending() != 0; ++i) deliver();
    deliver();
  }

  // Stores a keystroke word straight into the buffer (int 16h fn 05h).
  static void stuff(uint16_t word) {
    PcRegs r;
    r.ax = 0x0500;
    r.cx = word;
    pc_int86(0x16, r);
  }

  std::string read_all() {
    std::string got;
    for (KeyCode k = kbd_read(); k != KEY_NONE; k = kbd_read()) {
      if (k > 255) return got + "<ext>";
      got.push_back(static_cast<char>(k));
    }
    return got;
  }
};

TEST_F(KeyboardTest, KeysTypedBeforeTheFirstReadAreDropped) {
  keys.type("xy");
  type_and_deliver();
  EXPECT_EQ(kbd_read(), KEY_NONE);
  keys.type("a");
  type_and_deliver();
  EXPECT_EQ(kbd_read(), 'a');
  EXPECT_EQ(kbd_read(), KEY_NONE);
}

TEST_F(KeyboardTest, DetectionFindsTheEnhancedFunctionsAndEmptiesTheBuffer) {
  keys.type("q");
  type_and_deliver();
  EXPECT_EQ(kbd_detect_enhanced(), 1);
  PcRegs r;
  r.ax = 0x0100;
  pc_int86(0x16, r);
  EXPECT_TRUE(r.zf);  // nothing waits, not even the FFFFh word
}

struct KeyCase {
  uint8_t scan;
  uint8_t ch;
  KeyCode code;
};

class KeyCodeTest : public KeyboardTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCodeTest, KeystrokeGivesItsKeyCode) {
  first_read();
  keys.key(GetParam().scan, GetParam().ch);
  type_and_deliver();
  EXPECT_EQ(kbd_read(), GetParam().code);
  EXPECT_EQ(kbd_read(), KEY_NONE);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCodeTest,
    ::testing::Values(KeyCase{0x1E, 'a', 'a'}, KeyCase{0x1C, 0x0D, 13}, KeyCase{0x0E, 0x08, 8},
                      KeyCase{0x01, 0x1B, KEY_ESCAPE}, KeyCase{0x1E, 0x01, 1},
                      KeyCase{0x35, 0xE1, 0xE1}, KeyCase{0x3B, 0, KEY_F1},
                      KeyCase{0x44, 0, KEY_F10}, KeyCase{0x48, 0, KEY_UP},
                      KeyCase{0x48, 0xE0, KEY_UP}, KeyCase{0x51, 0xE0, KEY_PAGE_DOWN},
                      KeyCase{0x2D, 0, KEY_ALT_X}, KeyCase{0x52, 0, 1082},
                      KeyCase{0x52, 0xE0, 1082}),
                         [](const auto& i) { return test::param_name({"scan", test::hex2(i.param.scan), "char", test::hex2(i.param.ch)}); });

TEST_F(KeyboardTest, EnhancedOnlyKeysAreReadThroughTheEnhancedFunctions) {
  first_read();
  stuff(0x8600);  // F12: only functions 10h/11h report it
  stuff(0x8500);  // F11
  EXPECT_EQ(kbd_read(), 1134);
  EXPECT_EQ(kbd_read(), 1133);
}

TEST_F(KeyboardTest, NoKeyReadsAsMinusOneWithoutWaiting) {
  first_read();
  const int waits = system.waits;
  EXPECT_EQ(kbd_read(), KEY_NONE);
  EXPECT_EQ(system.waits, waits);
}

class BreakHookTest : public KeyboardTest {
 protected:
  static inline PcIsr machine_handler = nullptr;
  static inline int chained = 0;
  static void counting_handler() {
    ++chained;
    machine_handler();
  }

  void SetUp() override {
    KeyboardTest::SetUp();
    chained = 0;
    machine_handler = pc_getvect(9);
    pc_setvect(9, counting_handler);
    kbd_hook_install();
    first_read();
  }

  void ctrl_break(bool alt = false) { keys.key(0x46, 0, true, alt); }
  uint8_t flags() { return pc_peekb(0x40, 0x17); }
};

TEST_F(BreakHookTest, CtrlBreakBecomesOneCtrlCOnTheLine) {
  config.port_base = 0x3F8;
  com_open();
  ctrl_break();
  type_and_deliver();
  EXPECT_EQ(chained, 0);
  EXPECT_EQ(flags() & 0x10, 0);  // Scroll Lock did not toggle
  EXPECT_TRUE(dispatch_key());
  EXPECT_FALSE(dispatch_key());
  EXPECT_EQ(line.sent(), "\x03");
}

// Past the setup, Ctrl-C at a file-name prompt starts the line afresh
// instead of ending the program with every hook in place.
TEST_F(BreakHookTest, CtrlCAtAPromptOnlyStartsTheLineAfresh) {
  keys.type("bad");
  keys.key(0x2E, 0x03, /*ctrl=*/true);
  keys.type("ok\r");
  char field[CON_FIELD_SIZE];
  EXPECT_EQ(run_until_exit([&] { EXPECT_EQ(con_read_line(field), 2); }), -1);
  EXPECT_STREQ(field, "ok");
  kbd_hook_remove();
  EXPECT_EQ(pc_getvect(0x23), nullptr);  // DOS's own handling again
}

TEST_F(BreakHookTest, OtherKeysAndCtrlAltBreakGoToThePreviousHandler) {
  keys.key(0x46, 0);  // Scroll Lock alone
  type_and_deliver();
  const int after_scroll_lock = chained;
  EXPECT_GE(after_scroll_lock, 1);
  EXPECT_EQ(kbd_read(), KEY_NONE);

  ctrl_break(true);
  type_and_deliver();
  EXPECT_GT(chained, after_scroll_lock);
  const int after_ctrl_alt = chained;

  keys.type("k");
  type_and_deliver();
  EXPECT_GT(chained, after_ctrl_alt);
  EXPECT_EQ(kbd_read(), 'k');
}

TEST_F(BreakHookTest, FullBufferLosesNoWaitingKey) {
  // The controller holds keys back while the buffer is full, so the
  // buffer fills up between the Ctrl+Break's arrival and its interrupt.
  pc_disable();
  ctrl_break();
  deliver();
  const std::string waiting = "abcdefghijklmno";  // 15: the buffer is full
  for (char c : waiting) stuff(static_cast<uint16_t>(0x1E00 | static_cast<uint8_t>(c)));
  pc_enable();
  ASSERT_EQ(keys.pending(), 0u);
  EXPECT_EQ(chained, 0);
  EXPECT_EQ(read_all(), waiting);

  // With room again the Ctrl+Break arrives as before.
  ctrl_break();
  type_and_deliver();
  EXPECT_EQ(kbd_read(), KEY_CTRL_C);
}

TEST_F(BreakHookTest, CtrlBreakWrapsTheTailAtTheBufferEnd) {
  // Walk the head and tail round to the last slot, then break there.
  for (int i = 0; i < 20 && pc_peekw(0x40, 0x1C) != 0x3C; ++i) {
    keys.type("z");
    type_and_deliver();
    ASSERT_EQ(kbd_read(), 'z');
  }
  ASSERT_EQ(pc_peekw(0x40, 0x1C), 0x3C);
  ctrl_break();
  type_and_deliver();
  EXPECT_EQ(pc_peekw(0x40, 0x1C), 0x1E);
  keys.type("w");
  type_and_deliver();
  EXPECT_EQ(read_all(), "\x03w");
}

TEST_F(BreakHookTest, RemoveGivesBackThePreviousVector) {
  EXPECT_EQ(pc_getvect(9), &kbd_break_hook);
  kbd_hook_remove();
  EXPECT_EQ(pc_getvect(9), &counting_handler);
}

TEST_F(KeyboardTest, AltXWaitingIsSeenBehindOtherKeysAndNothingIsTaken) {
  first_read();
  EXPECT_FALSE(kbd_alt_x_waiting());
  keys.type("a");
  type_and_deliver();
  EXPECT_FALSE(kbd_alt_x_waiting());
  keys.alt('x');
  type_and_deliver();
  EXPECT_TRUE(kbd_alt_x_waiting());
  EXPECT_EQ(kbd_read(), 'a');
  EXPECT_TRUE(kbd_alt_x_waiting());
  EXPECT_EQ(kbd_read(), KEY_ALT_X);
  EXPECT_FALSE(kbd_alt_x_waiting());
}

}  // namespace
