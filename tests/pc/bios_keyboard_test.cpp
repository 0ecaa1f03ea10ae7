/*
 * Drives the BIOS keyboard service, int 16h, by putting scan/character words into the key buffer
 * with function 05h and comparing what the basic calls (00h, 01h) and the enhanced ones (10h, 11h)
 * return. 01h and 11h report a waiting key through a clear ZF and leave it there, while 00h and
 * 10h take it, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "pc/pc.h"
#include "pc_test_util.h"
#include "support/machine_fixture.h"

namespace {

using pctest::int86;

class BiosKeyboardTest : public test::MachineTest {
 protected:
  void store(uint16_t word) { ASSERT_EQ(int86(0x16, 0x0500, 0, word).al(), 0); }
};

struct FormCase {
  uint16_t stored;
  uint16_t basic;     // as 00h/01h give it
  uint16_t enhanced;  // as 10h/11h give it
};

TEST_F(BiosKeyboardTest, BasicFunctionsTurnGreyKeysIntoTheirKeypadTwins) {
  // E0h in the low byte marks a grey key: 48E0h becomes 4800h. 00E0h has no scan code and stays a
  // character.
  for (const FormCase& c : {FormCase{0x48E0, 0x4800, 0x48E0}, FormCase{0x4B00, 0x4B00, 0x4B00},
                            FormCase{0xE00D, 0x1C0D, 0xE00D}, FormCase{0x1E61, 0x1E61, 0x1E61},
                            FormCase{0x00E0, 0x00E0, 0x00E0}}) {
    store(c.stored);
    PcRegs peek = int86(0x16, 0x0100);
    EXPECT_FALSE(peek.zf);
    EXPECT_EQ(peek.ax, c.basic) << std::hex << c.stored;
    EXPECT_EQ(int86(0x16, 0x1100).ax, c.enhanced) << std::hex << c.stored;
    EXPECT_EQ(int86(0x16, 0x0000).ax, c.basic) << std::hex << c.stored;
    // 00h took the first copy, so 10h needs another.
    store(c.stored);
    EXPECT_EQ(int86(0x16, 0x1000).ax, c.enhanced) << std::hex << c.stored;
  }
}

TEST_F(BiosKeyboardTest, BasicFunctionsSkipKeysOnlyTheEnhancedOnesKnow) {
  store(0xFFFF);
  EXPECT_TRUE(int86(0x16, 0x0100).zf);  // dropped on the way
  // ZF here shows that 01h removed the word instead of merely hiding it.
  EXPECT_TRUE(int86(0x16, 0x1100).zf);

  store(0xFFFF);
  EXPECT_EQ(int86(0x16, 0x1100).ax, 0xFFFF);
  EXPECT_EQ(int86(0x16, 0x1000).ax, 0xFFFF);

  store(0x8500);  // F11
  store(0x1E61);
  EXPECT_EQ(int86(0x16, 0x0000).ax, 0x1E61);
}

TEST_F(BiosKeyboardTest, TestFunctionsReportEmptyAndTakeNothing) {
  EXPECT_TRUE(int86(0x16, 0x0100).zf);
  EXPECT_TRUE(int86(0x16, 0x1100).zf);
  store(0x011B);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(int86(0x16, 0x0100).ax, 0x011B);
  EXPECT_EQ(int86(0x16, 0x0000).ax, 0x011B);
  EXPECT_TRUE(int86(0x16, 0x0100).zf);
  EXPECT_EQ(system.waits, 0);  // testing never idles
}

TEST_F(BiosKeyboardTest, ReadWaitsForATypedKey) {
  keys.end_when_empty = false;
  keys.extended(0x3B);
  EXPECT_EQ(int86(0x16, 0x0000).ax, 0x3B00);
}

TEST_F(BiosKeyboardTest, StoreWrapsAroundTheBuffer) {
  // 30 keys pass one at a time, more than a standard PC's 16 slots.
  for (int round = 0; round < 3; ++round)
    for (uint16_t i = 0; i < 10; ++i) {
      store(static_cast<uint16_t>(0x0200 + i));
      EXPECT_EQ(int86(0x16, 0x1000).ax, 0x0200 + i);
    }
  EXPECT_TRUE(int86(0x16, 0x1100).zf);
}

}  // namespace
