/*
 * Checks the emulated UART through its registers, with an in-memory line at the far end and, where
 * interrupts matter, a handler on IRQ 4. Received bytes go from the line into RBR one at a time
 * and reach the handler only if IER, OUT2, the controller's mask and the processor's interrupt
 * flag all let them through. Written bytes gather in a block until they are flushed to the line.
 * The last tests swap the machine's line provider, for no line at all or for two lines on two
 * ports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/uart8250.h"
#include "pc/uart8250_regs.h"
#include "pc_test_util.h"
#include "support/machine_fixture.h"

namespace {

using namespace pc::uart8250;
// Base port of COM1; the register names are offsets added to it.
constexpr uint16_t BASE = 0x3F8;

// Bytes the test's receive handler took from the UART on IRQ 4.
std::vector<uint8_t> g_received;
int g_interrupts = 0;

void receive_isr() {
  ++g_interrupts;
  // The mask 0x06 keeps the two bits of IIR that name the cause. One byte at most is taken per
  // interrupt, so a burst relies on a new request for each byte that follows.
  if ((pc_inb(BASE + IIR) & 0x06) == IIR_RECEIVED_DATA) g_received.push_back(pc_inb(BASE + RBR));
  pc_outb(0x20, 0x20);
}

class UartTest : public test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_received.clear();
    g_interrupts = 0;
  }
  // The driver's set-up: 8N1 at `divisor`, DTR RTS OUT2, receive interrupt.
  void open_interrupt_driven(uint16_t divisor = 12) {
    // With DLAB set, offsets 0 and 1 are the divisor latch. Writing 0x03 to LCR then closes the
    // latch and selects 8N1 in one step, so offset 1 is IER again when it is written last. The
    // default divisor of 12 gives 115200 / 12 = 9600 baud.
    pc_outb(BASE + LCR, LCR_DLAB);
    pc_outb(BASE + DLL, static_cast<uint8_t>(divisor & 0xFF));
    pc_outb(BASE + DLM, static_cast<uint8_t>(divisor >> 8));
    pc_outb(BASE + LCR, 0x03);
    pc_setvect(0x0C, receive_isr);
    pctest::unmask_irq(4);
    pc_outb(BASE + MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    pc_outb(BASE + IER, IER_ERBFI);
  }
};

TEST_F(UartTest, DivisorLatchReadsBackAndSetsTheLineSpeedWhenClosed) {
  pc_outb(BASE + LCR, LCR_DLAB);
  // Low byte 0x80 and high byte 0x01 make the divisor 0x0180, which is 384.
  pc_outb(BASE + DLL, 0x80);
  pc_outb(BASE + DLM, 0x01);
  EXPECT_EQ(pc_inb(BASE + DLL), 0x80);
  EXPECT_EQ(pc_inb(BASE + DLM), 0x01);
  pc_outb(BASE + LCR, 0x03);
  EXPECT_EQ(line.speed, 300u);  // 115200 / 384
  EXPECT_EQ(pc_inb(BASE + LCR), 0x03);
  // With the latch closed, offset 1 is IER again.
  pc_outb(BASE + IER, 0x00);
  EXPECT_EQ(pc_inb(BASE + IER), 0x00);

  pc_outb(BASE + LCR, LCR_DLAB);
  pc_outb(BASE + DLL, 3);
  pc_outb(BASE + DLM, 0);
  pc_outb(BASE + LCR, 0x03);
  EXPECT_EQ(line.speed, 38400u);

  pc_outb(BASE + LCR, LCR_DLAB);
  // DLM is still 0 from the step before, so the whole divisor is 0. The speed is then reported as
  // 0 rather than divided out.
  pc_outb(BASE + DLL, 0);
  pc_outb(BASE + LCR, 0x03);
  EXPECT_EQ(line.speed, 0u);
  EXPECT_EQ(lines->opened_base, BASE);
}

TEST_F(UartTest, LoopbackReturnsTransmittedBytesAndModemOutputsWithoutTheLine) {
  pc_outb(BASE + MCR, MCR_LOOP);
  pc_outb(BASE + THR, 'A');
  EXPECT_EQ(pc_inb(BASE + LSR) & LSR_DR, LSR_DR);
  EXPECT_EQ(pc_inb(BASE + RBR), 'A');
  EXPECT_EQ(pc_inb(BASE + LSR) & LSR_DR, 0);

  // In loopback each modem output feeds an input: RTS shows as CTS, DTR as DSR, OUT1 as RI and
  // OUT2 as DCD.
  pc_outb(BASE + MCR, MCR_LOOP | MCR_DTR | MCR_RTS);
  EXPECT_EQ(pc_inb(BASE + MSR) & 0xF0, MSR_CTS | MSR_DSR);
  pc_outb(BASE + MCR, MCR_LOOP | MCR_OUT1 | MCR_OUT2);
  // Read once and kept, because reading MSR clears its delta bits. Since the last read CTS and DSR
  // have gone off and DCD has come on, so all three deltas are set.
  const uint8_t msr = pc_inb(BASE + MSR);
  EXPECT_EQ(msr & 0xF0, MSR_RI | MSR_DCD);
  EXPECT_EQ(msr & (MSR_DCTS | MSR_DDSR | MSR_DDCD), MSR_DCTS | MSR_DDSR | MSR_DDCD);

  EXPECT_EQ(line.sent(), "");
  EXPECT_FALSE(line.dtr);  // the 8250 holds its modem outputs off in loopback
  EXPECT_FALSE(line.rts);
  pc_outb(BASE + MCR, MCR_DTR | MCR_RTS);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
}

// One combination of the gates on the way from a received byte to the handler. `iir` is what the
// UART itself reports, and `interrupt` is whether the handler runs in the end.
struct GateCase {
  const char* name;
  uint8_t ier, mcr;
  bool unmasked;
  uint8_t iir;
  bool interrupt;
  friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

class UartGateTest : public UartTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(UartGateTest, ReceiveInterruptNeedsIerOut2AndTheMask) {
  const GateCase& c = GetParam();
  pc_setvect(0x0C, receive_isr);
  if (c.unmasked) pctest::unmask_irq(4);
  pc_outb(BASE + MCR, c.mcr);
  pc_outb(BASE + IER, c.ier);
  // Interrupts stay off while IIR is read; otherwise the handler would take the byte first and the
  // cause would be gone.
  pc_disable();
  line.push("z");
  deliver();  // the line is looked at, but nothing can be delivered yet
  EXPECT_EQ(pc_inb(BASE + IIR), c.iir);
  // A request that passed every gate is delivered at this call.
  pc_enable();
  EXPECT_EQ(g_interrupts, c.interrupt ? 1 : 0);
}

// Only IER decides what IIR reports. OUT2 and the mask act behind it, so those two cases show
// received data and still raise no interrupt.
INSTANTIATE_TEST_SUITE_P(
    Cases, UartGateTest,
    ::testing::Values(GateCase{"no_ier", 0x00, MCR_OUT2, true, IIR_NO_INTERRUPT, false},
                      GateCase{"no_out2", IER_ERBFI, MCR_DTR | MCR_RTS, true, IIR_RECEIVED_DATA, false},
                      GateCase{"masked", IER_ERBFI, MCR_OUT2, false, IIR_RECEIVED_DATA, false},
                      GateCase{"all", IER_ERBFI, MCR_OUT2, true, IIR_RECEIVED_DATA, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartTest, ABurstIsDeliveredInOneWindowInOrder) {
  open_interrupt_driven();
  std::string burst;
  // Multiplying by 7 runs through all 256 byte values before it repeats, so zero and 0xFF are in
  // the burst and a lost or swapped byte shows.
  for (int i = 0; i < 1000; ++i) burst.push_back(static_cast<char>(i * 7));
  line.push(burst);
  deliver();
  ASSERT_EQ(g_received.size(), burst.size());
  EXPECT_EQ(std::string(g_received.begin(), g_received.end()), burst);
  EXPECT_EQ(pc_inb(BASE + IIR), IIR_NO_INTERRUPT);
}

TEST_F(UartTest, RbrHoldsOneByteAndTheNextFollowsWhenItIsRead) {
  line.push("xy");
  pc_outb(BASE + IER, IER_ERBFI);  // receiving, but OUT2 off: no interrupt
  EXPECT_EQ(pc_inb(BASE + LSR) & LSR_DR, LSR_DR);
  EXPECT_EQ(pc_inb(BASE + RBR), 'x');
  EXPECT_EQ(pc_inb(BASE + LSR) & LSR_DR, LSR_DR);
  EXPECT_EQ(pc_inb(BASE + RBR), 'y');
  EXPECT_EQ(pc_inb(BASE + LSR) & LSR_DR, 0);
  EXPECT_EQ(line.pending(), 0u);
}

// Edge triggered: while THR empty also holds the IRQ line up, the byte
// that follows a read of RBR raises no new request. A driver that does not
// go round IIR until it reads "no interrupt" leaves that byte waiting.
TEST_F(UartTest, ANextByteWhileAnotherCauseHoldsTheLineRaisesNoNewEdge) {
  open_interrupt_driven();
  // Receiving is switched off while the two bytes are pushed, so that both causes come up together
  // in the next write to IER.
  pc_outb(BASE + IER, 0);
  line.push("ab");
  pc_outb(BASE + IER, IER_ERBFI | IER_ETBEI);
  deliver();
  EXPECT_EQ(std::string(g_received.begin(), g_received.end()), "a");
  // The handler took 'a' and ended its interrupt, and 'b' moved into RBR. The request line never
  // fell in between because THR is empty as well, so 'b' waits there until it is polled.
  EXPECT_EQ(pc_inb(BASE + IIR), IIR_RECEIVED_DATA);
  EXPECT_EQ(pc_inb(BASE + RBR), 'b');
}

TEST_F(UartTest, SetUpReadsOfRbrDiscardNothingThatWaitsOnTheLine) {
  line.push("hello");
  pc_outb(BASE + IER, 0);
  pc_outb(BASE + MCR, MCR_LOOP);
  // Bytes stay on the line until receiving is enabled, so none of the three reads of RBR takes a
  // letter of "hello".
  pc_inb(BASE + RBR);
  pc_outb(BASE + MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
  pc_inb(BASE + RBR);
  pc_inb(BASE + RBR);
  pc_setvect(0x0C, receive_isr);
  pctest::unmask_irq(4);
  pc_outb(BASE + IER, IER_ERBFI);
  deliver();
  EXPECT_EQ(std::string(g_received.begin(), g_received.end()), "hello");
}

TEST_F(UartTest, DroppingRtsHoldsTheSenderBackWithFewBytesInFlight) {
  line.honour_rts = true;
  open_interrupt_driven();
  // Static because the handler below is a lambda without captures.
  static int stop_after;
  stop_after = 100;
  pc_setvect(0x0C, [] {
    receive_isr();
    // The count passes 100 once, so RTS is dropped a single time, from within the handler as a
    // driver with a full buffer would do it.
    if (static_cast<int>(g_received.size()) == stop_after) pc_outb(BASE + MCR, MCR_DTR | MCR_OUT2);
  });
  line.push(std::string(1000, 'r'));
  deliver();
  deliver();
  EXPECT_GE(g_received.size(), 100u);
  // What the UART had already taken from the line when RTS fell may still arrive, but that is at
  // most one chunk.
  EXPECT_LE(g_received.size(), 100u + pc::Uart8250::CHUNK_BYTES);
  EXPECT_EQ(g_received.size() + line.pending(), 1000u);  // nothing lost
  pc_outb(BASE + MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
  deliver();
  EXPECT_EQ(g_received.size(), 1000u);
}

TEST_F(UartTest, PollingLsrReceivesWithInterruptsOff) {
  // IER is never written here: asking LSR for data is enough to fetch a byte from the line.
  line.push("p");
  EXPECT_EQ(pc_inb(BASE + LSR) & LSR_DR, LSR_DR);
  EXPECT_EQ(pc_inb(BASE + RBR), 'p');
}

TEST_F(UartTest, MsrReportsCtsFromTheLine) {
  struct Case {
    std::optional<bool> cts;
    uint8_t expected;
  };
  // A line that cannot tell its CTS state counts as ready, so an empty optional reads the same as
  // true.
  for (const Case& c : {Case{std::nullopt, MSR_CTS}, Case{false, 0}, Case{true, MSR_CTS}}) {
    line.cts_value = c.cts;
    EXPECT_EQ(pc_inb(BASE + MSR) & MSR_CTS, c.expected);
  }
  line.cts_value = false;
  // This read records CTS as off and clears the delta, so the change to on that follows is the one
  // reported.
  pc_inb(BASE + MSR);
  line.cts_value = true;
  EXPECT_EQ(pc_inb(BASE + MSR) & (MSR_CTS | MSR_DCTS), MSR_CTS | MSR_DCTS);
  EXPECT_EQ(pc_inb(BASE + MSR) & MSR_DCTS, 0);  // reading cleared the delta
}

// Written bytes gather in the UART's block; THR reads busy only while the
// block is full and the line takes none of it.
TEST_F(UartTest, TransmitterReadsBusyOnlyWhileBlockAndLineAreFull) {
  EXPECT_EQ(pc_inb(BASE + LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE | LSR_TEMT);
  // The line takes nothing, so the writes below fill the block to its last byte.
  line.room = 0;
  for (uint32_t i = 0; i < pc::Uart8250::TX_BLOCK_BYTES; ++i) pc_outb(BASE + THR, 'a' + i % 26);
  const int flushes = line.flushes;
  EXPECT_EQ(pc_inb(BASE + LSR) & LSR_THRE, 0);
  EXPECT_GT(line.flushes, flushes);  // a full queue is pushed out
  line.room = 10;  // per send call
  // This one read lets the line take ten bytes, which makes room in the block. The room goes back
  // to 0 straight afterwards, so exactly the first ten letters have been sent.
  EXPECT_EQ(pc_inb(BASE + LSR) & LSR_THRE, LSR_THRE);
  line.room = 0;
  EXPECT_EQ(line.sent(), "abcdefghij");
  // Far more room than the rest needs, so one idle can empty the block.
  line.room = 1 << 20;
  pc_outb(BASE + THR, '!');
  const int before_idle = line.flushes;
  machine->idle();
  EXPECT_EQ(line.flushes, before_idle + 1);
  const std::string all = line.sent();
  // The ten bytes sent early, the rest of the block and the '!' add up with nothing lost or sent
  // twice.
  ASSERT_EQ(all.size(), pc::Uart8250::TX_BLOCK_BYTES + 1);
  EXPECT_EQ(all.substr(all.size() - 2), std::string(1, 'a' + (pc::Uart8250::TX_BLOCK_BYTES - 1) % 26) + "!");
}

TEST_F(UartTest, AccessLogRecordsEveryRegisterAccess) {
  machine->set_uart_log(true);
  pc_outb(BASE + IER, 0x00);
  pc_outb(BASE + MCR, 0x10);
  pc_outb(BASE + LCR, 0x80);
  pc_outb(BASE + DLL, 0x0C);
  pc_outb(BASE + DLM, 0x00);
  // The value read is kept for the comparison, since the log has to show what the program got.
  const uint8_t iir = pc_inb(BASE + IIR);
  const std::vector<pc::PortAccess> expected = {
      {true, IER, 0x00}, {true, MCR, 0x10}, {true, LCR, 0x80},
      {true, DLL, 0x0C}, {true, DLM, 0x00}, {false, IIR, iir}};
  const auto log = machine->uart_log(BASE);
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].write, expected[i].write) << i;
    EXPECT_EQ(log[i].offset, expected[i].offset) << i;
    EXPECT_EQ(log[i].value, expected[i].value) << i;
  }
  machine->clear_uart_log();
  EXPECT_TRUE(machine->uart_log(BASE).empty());
  // A base without a UART gives an empty log instead of failing.
  EXPECT_TRUE(machine->uart_log(0x300).empty());
}

TEST_F(UartTest, AccessLogRecordsNothingWhileOff) {
  pc_outb(BASE + SCR, 0x55);  // a new machine's log is off
  machine->set_uart_log(true);
  // The read returns 0x55, written while the log was off: the write took effect but left no entry,
  // so the log holds this read alone.
  pc_inb(BASE + SCR);
  machine->set_uart_log(false);
  pc_outb(BASE + SCR, 0x66);
  const auto log = machine->uart_log(BASE);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].write);
  EXPECT_EQ(log[0].value, 0x55);
}

TEST_F(UartTest, PortsWithoutADeviceReadFF) {
  EXPECT_EQ(pc_inb(0x300), 0xFF);
  pc_outb(0x300, 0x12);
  EXPECT_EQ(pc_inb(0x300), 0xFF);
  EXPECT_EQ(lines->opened_base, -1);  // no UART touched, no line asked for
}

// Has no line for any port and counts how often it is asked.
class NoLineProvider : public pc::LineProvider {
 public:
  pc::ByteLine* line_for_port(uint16_t) override {
    ++asked;
    return nullptr;
  }
  int asked = 0;
};

TEST_F(UartTest, WithoutALineTheUartWorksAsWithNothingAttached) {
  NoLineProvider none;
  // The old machine goes first; assigning straight over it would build the new one while both
  // share the keys, display and system.
  machine.reset();
  machine = std::make_unique<pc::Machine>(pc::MachineConfig{}, none, keys, display, system);
  pc_outb(BASE + MCR, MCR_DTR | MCR_RTS);
  pc_outb(BASE + THR, 'q');
  // The byte goes nowhere, yet the transmitter reads ready, so a program polling THRE does not
  // hang.
  EXPECT_EQ(pc_inb(BASE + LSR) & LSR_THRE, LSR_THRE);
  // No line at all reads as CTS off, unlike a line that cannot tell.
  EXPECT_EQ(pc_inb(BASE + MSR) & MSR_CTS, 0);
  // Four register accesses led to one request, so the missing line is remembered and not looked up
  // each time.
  EXPECT_EQ(none.asked, 1);
  machine.reset();  // before `none` goes
}

}  // namespace

// Two UARTs set up at once: whichever the machine's port dispatch tries
// first, each register access reaches its own UART, also while one of
// them leaves the plain set-up (its access log on) and comes back.
class TwoLines : public pc::LineProvider {
 public:
  // Every base other than 0x3F8 gets the second line.
  pc::ByteLine* line_for_port(uint16_t base) override { return base == 0x3F8 ? &com1 : &com2; }
  test::MemoryLine com1, com2;
};

TEST_F(UartTest, TwoUartsEachAnswerForTheirOwnPorts) {
  TwoLines two;
  // Being the newest machine, this one receives the pc_ calls below although the fixture's own
  // still exists. It is declared after `two` and so is destroyed before the lines it uses.
  pc::Machine m(pc::MachineConfig{}, two, keys, display, system);
  static std::string got1, got2;
  got1.clear();
  got2.clear();
  pc_setvect(0x0C, [] {
    if ((pc_inb(0x3F8 + IIR) & 0x06) == IIR_RECEIVED_DATA) got1 += static_cast<char>(pc_inb(0x3F8 + RBR));
    pc_outb(0x20, 0x20);
  });
  // Vector 0x0B is IRQ 3, which belongs to the UART at 0x2F8.
  pc_setvect(0x0B, [] {
    if ((pc_inb(0x2F8 + IIR) & 0x06) == IIR_RECEIVED_DATA) got2 += static_cast<char>(pc_inb(0x2F8 + RBR));
    pc_outb(0x20, 0x20);
  });
  pc_outb(0x21, static_cast<uint8_t>(pc_inb(0x21) & ~0x18));  // IRQ 3 and 4
  for (uint16_t base : {uint16_t{0x3F8}, uint16_t{0x2F8}}) {
    pc_outb(base + LCR, 0x03);
    pc_outb(base + MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    pc_outb(base + IER, IER_ERBFI);
  }
  two.com1.push("one");
  two.com2.push("two");
  // One window runs the handlers for all the waiting bytes of both lines, one byte per interrupt.
  m.interrupt_window();
  EXPECT_EQ(got1, "one");
  EXPECT_EQ(got2, "two");

  pc_outb(0x2F8 + THR, 'B');
  pc_outb(0x3F8 + THR, 'A');
  m.set_uart_log(true);  // neither is plain now
  // Written while the log is on, behind a 'B' written while it was off; the two must leave in that
  // order.
  pc_outb(0x2F8 + THR, 'b');
  two.com1.push("1");
  m.interrupt_window();
  m.set_uart_log(false);
  pc_outb(0x3F8 + THR, 'a');
  two.com2.push("2");
  m.interrupt_window();
  EXPECT_EQ(got1, "one1");
  EXPECT_EQ(got2, "two2");
  EXPECT_EQ(pc_inb(0x3F8 + IIR), IIR_NO_INTERRUPT);
  EXPECT_EQ(pc_inb(0x2F8 + LSR) & LSR_DR, 0);
  // Passes the gathered bytes on to the lines, so that what was sent can be compared.
  m.hand_off_output();
  EXPECT_EQ(two.com1.sent(), "Aa");
  EXPECT_EQ(two.com2.sent(), "Bb");
}
