// The wait for the other side's next byte and the cancel packet.
#include <gtest/gtest.h>

#include <string>

#include "yapp_fixture.h"

using namespace yapp_wire;

namespace {

TEST_F(YappTest, ExpectTellsTheExpectedByteFromAnyOther) {
  line.push(std::string("\x06\x07", 2));
  int16_t value = 0;
  EXPECT_EQ(yapp_expect(0x06, value), YappOutcome::success);
  EXPECT_EQ(value, 0x06);
  EXPECT_EQ(yapp_expect(0x06, value), YappOutcome::wrong_byte);
  EXPECT_EQ(value, 0x07);
}

TEST_F(YappTest, ExpectEndsOnAKeyWhenNothingCameAndConsumesIt) {
  keys.type("q");
  int16_t value = 0;
  EXPECT_EQ(yapp_expect(0x06, value), YappOutcome::key_pressed);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(kbd_read(), KEY_NONE);
}

// A byte waiting in the ring decides the wait; the key stays for later,
// and the machine is not idled while there is something to take.
TEST_F(YappTest, ExpectTakesAWaitingByteBeforeAnyKey) {
  line.push("\x18");
  keys.type("q");
  deliver();
  const int waits_before = system.waits;
  int16_t value = 0;
  EXPECT_EQ(yapp_expect(0x06, value), YappOutcome::wrong_byte);
  EXPECT_EQ(value, 0x18);
  EXPECT_EQ(system.waits, waits_before);
  EXPECT_EQ(kbd_read(), 'q');
}

TEST_F(YappTest, CancelIsEightFixedBytes) {
  yapp_cancel();
  EXPECT_EQ(line.sent(), std::string("\x18\x06\x41\x62\x6F\x72\x74\x0D", 8));
  EXPECT_EQ(line.sent(), CANCEL);
}

}  // namespace
