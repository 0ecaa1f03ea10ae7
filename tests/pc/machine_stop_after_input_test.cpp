// A stop after the line's last byte: the program first takes and shows
// everything received, also what it held back with RTS.
#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "pc/uart8250_regs.h"
#include "pc_test_util.h"
#include "support/machine_fixture.h"

namespace {

using namespace pc::uart8250;
constexpr uint16_t BASE = 0x3F8;

// A driver in the small: the interrupt handler fills a ring, the loop
// shows one byte per pass and idles only when the ring is empty. While
// `hold_passes` idle calls remain it keeps RTS low, as a driver does
// while its ring is full.
std::string ring, shown;
int hold_passes = 0;
int idles_held = 0;

void receive_isr() {
  while (pc_inb(BASE + LSR) & LSR_DR) ring += static_cast<char>(pc_inb(BASE + RBR));
  pc_outb(0x20, 0x20);
}

void terminal() {
  pc_setvect(0x0C, receive_isr);
  pctest::unmask_irq(4);
  pc_outb(BASE + MCR, static_cast<uint8_t>(MCR_DTR | MCR_OUT2 | (hold_passes > 0 ? 0 : MCR_RTS)));
  pc_outb(BASE + IER, IER_ERBFI);
  for (;;) {
    if (!ring.empty()) {
      shown += ring[0];
      ring.erase(0, 1);
      continue;
    }
    if (hold_passes > 0 && --hold_passes == 0) pc_outb(BASE + MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    if (hold_passes > 0) ++idles_held;
    pc_idle();
  }
}

class StopAfterInputTest : public test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ring.clear();
    shown.clear();
    hold_passes = 0;
    idles_held = 0;
    line.honour_rts = true;
  }
};

TEST_F(StopAfterInputTest, EveryByteIsShownBeforeTheEnd) {
  const std::string burst(20000, 'x');
  line.push(burst + "the end");
  machine->request_stop_after_input(1);
  EXPECT_EQ(machine->run(terminal), 1);
  EXPECT_TRUE(shown == burst + "the end") << shown.size();
}

TEST_F(StopAfterInputTest, HeldBackBytesWaitForRtsAndAreShownToo) {
  hold_passes = 50;
  line.push("held back");
  machine->request_stop_after_input(1);
  EXPECT_EQ(machine->run(terminal), 1);
  EXPECT_EQ(idles_held, 49);  // no end while RTS was low
  EXPECT_EQ(shown, "held back");
}

TEST_F(StopAfterInputTest, APlainStopStillEndsAtOnce) {
  line.push("never shown");
  machine->request_stop(2);
  EXPECT_EQ(machine->run(terminal), 2);
  EXPECT_EQ(shown, "");
}

}  // namespace
