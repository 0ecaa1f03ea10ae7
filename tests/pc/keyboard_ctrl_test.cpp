#include <gtest/gtest.h>

#include <vector>

#include "pc/keyboard_ctrl.h"
#include "pc/pc.h"
#include "pc_test_util.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint16_t BDA = 0x40;

std::vector<uint16_t> buffer_words() {
  std::vector<uint16_t> words;
  for (uint16_t at = pc_peekw(BDA, 0x1A); at != pc_peekw(BDA, 0x1C); at = at + 2 >= 0x3E ? 0x1E : at + 2)
    words.push_back(pc_peekw(BDA, at));
  return words;
}

// What a program hook on int 9 saw of each key, before chaining.
PcIsr g_previous = nullptr;
std::vector<uint8_t> g_scans, g_flags;
bool g_chain = true;

void hook() {
  g_scans.push_back(pc_inb(0x60));
  g_flags.push_back(pc_peekb(BDA, 0x17));
  if (g_chain) {
    g_previous();
  } else {
    pc_outb(0x20, 0x20);
  }
}

class KeyboardTest : public test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_scans.clear();
    g_flags.clear();
    g_chain = true;
  }
  void install_hook() {
    g_previous = pc_getvect(9);
    pc_setvect(9, hook);
  }
};

TEST_F(KeyboardTest, BiosDataAreaStartsWithAnEmptyBuffer) {
  EXPECT_EQ(pc_peekw(BDA, 0x1A), 0x1E);
  EXPECT_EQ(pc_peekw(BDA, 0x1C), 0x1E);
  EXPECT_EQ(pc_peekw(BDA, 0x80), 0x1E);
  EXPECT_EQ(pc_peekw(BDA, 0x82), 0x3E);
  EXPECT_EQ(pc_peekb(BDA, 0x17), 0);
}

TEST_F(KeyboardTest, AKeystrokeBecomesAWordInTheBiosBuffer) {
  keys.key(0x2D, 'x');
  keys.alt('x');
  keys.grey(0x48);
  keys.extended(0x85);  // F11: a key, not a release
  deliver();
  EXPECT_EQ(buffer_words(), (std::vector<uint16_t>{0x2D78, 0x2D00, 0x48E0, 0x8500}));
}

TEST_F(KeyboardTest, AHookSeesEachKeyFirstWithItsModifiersAndCanChain) {
  install_hook();
  keys.key(0x2E, 0x03, /*ctrl=*/true);
  keys.key(0x1E, 'A', false, false, /*shift=*/true);
  deliver();
  EXPECT_EQ(g_scans, (std::vector<uint8_t>{0x2E, 0x1E}));
  ASSERT_EQ(g_flags.size(), 2u);
  EXPECT_EQ(g_flags[0] & 0x0E, 0x04);  // Ctrl held
  EXPECT_EQ(g_flags[1] & 0x0E, 0x02);  // Shift held
  EXPECT_EQ(buffer_words(), (std::vector<uint16_t>{0x2E03, 0x1E41}));
  EXPECT_EQ(pc_peekb(BDA, 0x17) & 0x0E, 0);  // released after the interrupt
}

TEST_F(KeyboardTest, AHookThatDoesNotChainKeepsTheKeyFromTheBuffer) {
  install_hook();
  g_chain = false;
  keys.key(0x1E, 'a');
  keys.key(0x30, 'b');
  deliver();
  EXPECT_EQ(g_scans.size(), 2u);
  EXPECT_TRUE(buffer_words().empty());
}

TEST_F(KeyboardTest, CtrlBreakIsDroppedAndScrollLockToggles) {
  keys.key(0x46, 0, /*ctrl=*/true);
  deliver();
  EXPECT_TRUE(buffer_words().empty());
  EXPECT_EQ(pc_peekb(BDA, 0x17) & 0x10, 0);
  keys.key(0x46, 0);
  deliver();
  EXPECT_EQ(pc_peekb(BDA, 0x17) & 0x10, 0x10);
  keys.key(0x46, 0);
  deliver();
  EXPECT_EQ(pc_peekb(BDA, 0x17) & 0x10, 0);
  EXPECT_TRUE(buffer_words().empty());
}

// A PC raises interrupt 9 for every keystroke, full buffer or not, so a
// hook sees each key when it is typed; what does not fit waits its turn
// instead of being dropped.
TEST_F(KeyboardTest, KeysBeyondAFullBufferReachTheHookAndWaitInOrder) {
  install_hook();
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(pctest::int86(0x16, 0x0500, 0, static_cast<uint16_t>(0x1E61 + i)).al(), 0);
  EXPECT_EQ(pctest::int86(0x16, 0x0500, 0, 0x1111).al(), 1);  // full
  keys.key(0x2C, 'z');
  keys.alt('x');
  deliver();
  EXPECT_EQ(g_scans, (std::vector<uint8_t>{0x2C, 0x2D}));
  ASSERT_EQ(g_flags.size(), 2u);
  EXPECT_EQ(g_flags[1] & 0x08, 0x08);  // Alt held for the second
  EXPECT_EQ(keys.pending(), 0u);
  EXPECT_EQ(buffer_words().size(), 15u);
  EXPECT_EQ(pctest::int86(0x16, 0x0500, 0, 0x1111).al(), 1);  // a store cannot jump the queue

  EXPECT_EQ(pctest::int86(0x16, 0x0000).ax, 0x1E61);
  EXPECT_EQ(buffer_words().back(), 0x2C7A);
  EXPECT_EQ(pctest::int86(0x16, 0x1000).ax, 0x1E62);
  EXPECT_EQ(buffer_words().back(), 0x2D00);
  for (int i = 2; i < 15; ++i) EXPECT_EQ(pctest::int86(0x16, 0x0000).ax, 0x1E61 + i);
  EXPECT_EQ(buffer_words(), (std::vector<uint16_t>{0x2C7A, 0x2D00}));
  EXPECT_EQ(display.bells, 0);
}

TEST_F(KeyboardTest, AKeyBehindTheHooksOwnKeystrokeWaitsForRoom) {
  for (int i = 0; i < 14; ++i) pctest::int86(0x16, 0x0500, 0, static_cast<uint16_t>(0x1E61 + i));
  static PcIsr previous;
  previous = pc_getvect(9);
  pc_setvect(9, [] {
    pctest::int86(0x16, 0x0500, 0, 0x2E03);  // the hook's own keystroke fills it
    previous();
  });
  keys.key(0x2C, 'z');
  deliver();
  auto words = buffer_words();
  ASSERT_EQ(words.size(), 15u);
  EXPECT_EQ(words.back(), 0x2E03);
  pctest::int86(0x16, 0x0000);
  EXPECT_EQ(buffer_words().back(), 0x2C7A);
  EXPECT_EQ(display.bells, 0);
}

// Only a type-ahead store that is full as well holds keys back in the
// host; taking one lets the next come in.
TEST_F(KeyboardTest, AFullTypeAheadStoreHoldsTheHostBack) {
  const int room = 15 + pc::KeyboardCtrl::TYPE_AHEAD_KEYS;
  for (int i = 0; i < room + 2; ++i) keys.key(0x1E, 'a');
  for (int i = 0; i < 200 && keys.pending() > 2; ++i) deliver();
  EXPECT_EQ(keys.pending(), 2u);
  EXPECT_EQ(pctest::int86(0x16, 0x0000).ax, 0x1E61);
  deliver();
  EXPECT_EQ(keys.pending(), 1u);
  EXPECT_EQ(display.bells, 0);
}

TEST_F(KeyboardTest, SystemControlPortKeepsWhatIsWritten) {
  pc_outb(0x61, 0x03);
  EXPECT_EQ(pc_inb(0x61), 0x03);
  keys.key(0x1E, 'a');
  deliver();
  EXPECT_EQ(pc_inb(0x61), 0x03);  // the BIOS's acknowledge pulse restores it
  EXPECT_EQ(pc_inb(0x60), 0x1E);
}

}  // namespace
