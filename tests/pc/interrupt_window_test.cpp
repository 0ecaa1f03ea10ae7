#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/uart8250_regs.h"
#include "pc_test_util.h"
#include "support/machine_fixture.h"

namespace {

using namespace pc::uart8250;
constexpr uint16_t BASE = 0x3F8;
constexpr int SLOW_WINDOW_EVERY = 4096;  // Machine::Impl's count of windows to the periodic duties

std::string g_received;

void uart_isr() {
  g_received += static_cast<char>(pc_inb(BASE + RBR));
  pc_outb(0x20, 0x20);
}

class InterruptWindowTest : public test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_received.clear();
    pc_setvect(0x0C, uart_isr);
    pc_outb(BASE + MCR, MCR_OUT2);
    pc_outb(BASE + IER, IER_ERBFI);
  }
  // The timer tick count that the periodic duties keep; the read is a window.
  uint16_t tick() { return pc_peekw(0x40, 0x6C); }
};

// A request that the 8259 raises in the middle of the count (here by an
// unmask, which no news announces) is delivered at the next window, and
// the periodic duties still come after the same count of windows.
TEST_F(InterruptWindowTest, ADeliveryBetweenLeavesThePeriodicDutiesWhereTheyWere) {
  pc_outb(0x21, 0xFF);
  line.push("a");  // news: the next window takes 'a', the request waits masked
  pc_inb(0x21);    // that window, which also starts a new count
  ASSERT_TRUE(g_received.empty());
  system.mono_ms = 60000;
  const uint16_t before = tick();  // window 1
  int duties_at = -1;
  for (int w = 2; w <= 2 * SLOW_WINDOW_EVERY && duties_at < 0; ++w) {
    if (w == 100) {
      pc_outb(0x21, 0xEF);  // IRQ 4 unmasked after this window
      continue;
    }
    const uint16_t t = tick();
    if (w == 101) {
      EXPECT_EQ(g_received, "a") << "delivered at the window after the unmask";
    }
    if (t != before) duties_at = w;
  }
  EXPECT_EQ(g_received, "a");
  EXPECT_EQ(duties_at, SLOW_WINDOW_EVERY);
}

// Requests that come and go with the interrupt flag clear are taken when
// it is set again, in priority order, once each.
TEST_F(InterruptWindowTest, RequestsRaisedInACliSectionComeAtTheSti) {
  pctest::unmask_irq(4);
  pc_disable();
  line.push("xy");
  for (int i = 0; i < 10; ++i) pc_inb(0x21);
  EXPECT_TRUE(g_received.empty());
  pc_enable();
  EXPECT_EQ(g_received, "xy");
  for (int i = 0; i < 10; ++i) pc_inb(0x21);
  EXPECT_EQ(g_received, "xy");
}

TEST(NoMachineTest, ACallWithoutAMachineThrows) {
  EXPECT_THROW(pc_inb(0x21), std::logic_error);
  PcRegs r;
  r.ax = 0x0300;
  EXPECT_THROW(pc_int86(0x10, r), std::logic_error);
  // A CLI section acts on nothing; the STI that ends it throws.
  pc_disable();
  EXPECT_THROW(pc_enable(), std::logic_error);
  EXPECT_THROW(pc_inb(0x21), std::logic_error);
}

}  // namespace
