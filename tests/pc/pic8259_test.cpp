/*
 * Checks how the interrupt controller orders, masks and holds back requests from the keyboard (IRQ
 * 1) and the UART (IRQ 4). The two handlers append what they read to a shared event list, whose
 * order is what most tests compare. Requests are delivered at `deliver`, at `pc_enable` or at a
 * port access, which is why some tests read port 0x21 and ignore the value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/uart8250_regs.h"
#include "pc_test_util.h"
#include "support/machine_fixture.h"

namespace {

using namespace pc::uart8250;
constexpr uint16_t BASE = 0x3F8;

std::vector<std::string> g_events;
// When false, the handlers leave their interrupt in service, so a test can send the EOI itself.
bool g_send_eoi = true;

void uart_isr() {
  g_events.push_back("uart:" + std::string(1, static_cast<char>(pc_inb(BASE + RBR))));
  if (g_send_eoi) pc_outb(0x20, 0x20);
}

void keyboard_isr() {
  // The scan code is written in decimal: 0x1E becomes "key:30" and 0x30 "key:48".
  g_events.push_back("key:" + std::to_string(pc_inb(0x60)));
  if (g_send_eoi) pc_outb(0x20, 0x20);
}

class PicTest : public test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_events.clear();
    g_send_eoi = true;
    // The handlers go in before IRQ 4 is unmasked and the UART's interrupt enabled, so no request
    // can meet another handler.
    pc_setvect(0x0C, uart_isr);
    pc_setvect(0x09, keyboard_isr);
    pctest::unmask_irq(4);
    pc_outb(BASE + MCR, MCR_OUT2);
    pc_outb(BASE + IER, IER_ERBFI);
  }
};

TEST_F(PicTest, MaskRegisterStartsAsTheBiosLeavesItAndReadsBack) {
  // SetUp has already unmasked IRQ 4, so only a fresh machine shows the starting mask. In 0xB8 the
  // bits of IRQs 0, 1, 2 and 6 are clear.
  rebuild(pc::MachineConfig{});
  EXPECT_EQ(pc_inb(0x21), 0xB8);
  EXPECT_EQ(machine->pic_mask(), 0xB8);
  pc_outb(0x21, 0x5A);
  EXPECT_EQ(pc_inb(0x21), 0x5A);
  EXPECT_EQ(machine->pic_mask(), 0x5A);
}

TEST_F(PicTest, NothingIsDeliveredWhileInterruptsAreDisabled) {
  pc_disable();
  line.push("a");
  keys.key(0x1E, 'a');
  deliver();
  pc_inb(0x21);
  EXPECT_FALSE(pc_interrupts_enabled());
  EXPECT_TRUE(g_events.empty());
  pc_enable();  // the lower IRQ number goes first
  EXPECT_EQ(g_events, (std::vector<std::string>{"key:30", "uart:a"}));
}

TEST_F(PicTest, HandlersRunWithInterruptsDisabledAndTheFlagComesBack) {
  // Starts as true, so a handler that never ran would fail the check.
  static bool seen_enabled = true;
  pc_setvect(0x0C, [] {
    seen_enabled = pc_interrupts_enabled();
    pc_inb(BASE + RBR);
    pc_outb(0x20, 0x20);
  });
  line.push("x");
  deliver();
  EXPECT_FALSE(seen_enabled);
  EXPECT_TRUE(pc_interrupts_enabled());
}

TEST_F(PicTest, AnInterruptInServiceHoldsBackItsLevelAndLowerOnesUntilEoi) {
  // Without an EOI, IRQ 1 stays in service and blocks both the second key, at its own level, and
  // the UART byte below it.
  g_send_eoi = false;
  keys.key(0x1E, 'a');
  deliver();
  line.push("b");
  deliver();
  keys.key(0x30, 'b');
  deliver();
  EXPECT_EQ(g_events, (std::vector<std::string>{"key:30"}));
  pc_outb(0x20, 0x20);  // ends the keyboard interrupt: the next key goes first
  pc_inb(0x21);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[1], "key:48");
  pc_outb(0x20, 0x20);
  pc_inb(0x21);
  EXPECT_EQ(g_events, (std::vector<std::string>{"key:30", "key:48", "uart:b"}));
}

TEST_F(PicTest, MaskedRequestsWaitUntilUnmasked) {
  // Bit 4 of the mask belongs to IRQ 4.
  pc_outb(0x21, static_cast<uint8_t>(pc_inb(0x21) | 0x10));
  line.push("m");
  deliver();
  EXPECT_TRUE(g_events.empty());
  pctest::unmask_irq(4);
  pc_inb(0x21);
  EXPECT_EQ(g_events, (std::vector<std::string>{"uart:m"}));
}

TEST_F(PicTest, DefaultHandlersEndTheInterrupt) {
  pc_setvect(0x0C, pc_getvect(0x0D));  // the machine's default IRQ handler
  line.push("1");
  deliver();
  // The default handler does not read RBR, so the UART keeps its request
  // up; with the EOI sent, the keyboard still gets through.
  keys.key(0x1E, 'a');
  deliver();
  EXPECT_EQ(g_events, (std::vector<std::string>{"key:30"}));
}

}  // namespace
