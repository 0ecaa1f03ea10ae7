// The UART driver on the test machine: register sequence, divisors, the
// receive ring, the transmitter's waits and receive flow control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/keyboard.h"
#include "core/main_loop.h"
#include "pc/pc.h"
#include "screen/scrollback.h"
#include "screen/window.h"
#include "serial/com.h"
#include "support/program_fixture.h"

namespace {

// Each test starts with the modules reset and the port at 3F8h, IRQ 4, 9600 bps, but not yet open:
// calling com_open is left to the test, so that it can change config or the line first.
class ComTest : public test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    reset_program();
    use_test_port();
  }

  // Lets the line deliver until nothing moves any more.
  void pump() {
    // Counts deliveries in a row that changed nothing; four are needed to call the line settled.
    // Both the line and the ring are watched because a byte can have left the one before it shows
    // in the other. With RTS holding the peer back, pending stays above zero and the loop still
    // ends.
    int still = 0;
    size_t pending = line.pending();
    uint16_t free_count = rx_ring.free_count;
    for (int i = 0; i < 200000 && still < 4; ++i) {
      deliver();
      if (line.pending() == pending && rx_ring.free_count == free_count) {
        ++still;
      } else {
        still = 0;
        pending = line.pending();
        free_count = rx_ring.free_count;
      }
    }
  }

  // "W4=0B" for a write, "R0" for a read (the value read is the UART's).
  std::vector<std::string> uart_accesses() {
    // Covers the UART at 3F8h alone, whatever config.port_base says. A read is logged without its
    // value, so the expected sequences do not depend on the state of the UART.
    std::vector<std::string> out;
    for (const pc::PortAccess& a : machine->uart_log(0x3F8)) {
      char text[16];
      if (a.write)
        std::snprintf(text, sizeof text, "W%u=%02X", a.offset, a.value);
      else
        std::snprintf(text, sizeof text, "R%u", a.offset);
      out.emplace_back(text);
    }
    return out;
  }

  // Stops at the first -1, so a caller may ask for more than the ring can hold to prove that
  // nothing extra was in it.
  std::string drain(int max) {
    std::string got;
    for (int i = 0; i < max; ++i) {
      const int16_t c = com_getc();
      if (c < 0) break;
      got.push_back(static_cast<char>(c));
    }
    return got;
  }
};

TEST_F(ComTest, OpenProgramsTheUartInTheFixedOrder) {
  // With every IRQ masked beforehand, each bit that com_open clears can be seen: FF becomes 67
  // when 08, 10 and 80 are taken out.
  pc_outb(0x21, 0xFF);
  const PcIsr old_vector = pc_getvect(0x0C);
  machine->set_uart_log(true);
  machine->clear_uart_log();

  com_open();

  // W3=80 opens the divisor latch, so the next W0 and W1 are the divisor (0C is 12, or 115200 /
  // 9600) and not data and IER. W3=03 closes it again. The reads of offset 0 empty the receiver
  // before W1=01 lets the first interrupt in, which is why that write must stay last.
  const std::vector<std::string> expected = {
      "W1=00", "W4=10", "W3=80", "W0=0C", "W1=00", "W3=03", "W4=03", "R0",
      "R0",    "W4=0B", "R0",    "R0",    "W1=01"};
  EXPECT_EQ(uart_accesses(), expected);
  EXPECT_EQ(machine->pic_mask(), 0x67);  // IRQ 3, 4 and 7 unmasked
  EXPECT_EQ(pc_getvect(0x0C), &com_isr);
  EXPECT_NE(old_vector, &com_isr);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  EXPECT_EQ(line.speed, 9600u);
}

struct DivisorCase {
  uint16_t speed;
  uint16_t divisor;
};

class ComDivisorTest : public ComTest, public ::testing::WithParamInterface<DivisorCase> {};

// The speed set by SetUp is replaced before com_open, which is where the divisor is worked out.
TEST_P(ComDivisorTest, DivisorIs115200OverTheUnsignedSpeed) {
  config.speed = GetParam().speed;
  machine->set_uart_log(true);
  machine->clear_uart_log();
  com_open();
  const std::vector<std::string> log = uart_accesses();
  // Fatal on purpose: entries 3 and 4 are indexed below and would lie outside a shorter log.
  ASSERT_GE(log.size(), 5u);
  char dll[8], dlm[8];
  // The divisor goes out low byte first: for 300 bps it is 384, or 180h, giving W0=80 and then
  // W1=01.
  std::snprintf(dll, sizeof dll, "W0=%02X", GetParam().divisor & 0xFF);
  std::snprintf(dlm, sizeof dlm, "W1=%02X", GetParam().divisor >> 8);
  EXPECT_EQ(log[3], dll);
  EXPECT_EQ(log[4], dlm);
  // Speeds without a 16-bit divisor say what is used instead.
  EXPECT_EQ(screen_shows("cannot be set on the port; using 115200"), GetParam().speed <= 1);
}

// 57600 and 38400 would be negative as signed 16-bit numbers. 1000 shows that the quotient is cut
// off (115.2 gives 115). For 1 the quotient 115200 does not fit 16 bits and for 0 there is none,
// so both fall back to divisor 1.
INSTANTIATE_TEST_SUITE_P(Speeds, ComDivisorTest,
                         ::testing::Values(DivisorCase{38400, 3}, DivisorCase{57600, 2},
                                           DivisorCase{1200, 96}, DivisorCase{300, 384},
                                           DivisorCase{1000, 115}, DivisorCase{9600, 12},
                                           DivisorCase{0, 1}, DivisorCase{1, 1}),
                         [](const auto& i) { return "speed_" + std::to_string(i.param.speed); });

TEST_F(ComTest, IrqFiveGetsItsVectorButOnlyIrqThreeFourSevenAreUnmasked) {
  // The vector follows the setting (5 + 8 = 0Dh), while the set of unmasked IRQs is fixed and
  // ignores it.
  config.irq = 5;
  pc_outb(0x21, 0xFF);
  com_open();
  EXPECT_EQ(pc_getvect(0x0D), &com_isr);
  EXPECT_EQ(machine->pic_mask() & 0x20, 0x20);  // IRQ 5 still masked
  EXPECT_EQ(machine->pic_mask() & 0x80, 0x00);  // IRQ 7 unmasked
}

TEST_F(ComTest, IrqOutsideTheFirstControllerInstallsNothingAndSaysSo) {
  config.irq = 9;
  pc_outb(0x21, 0xB8);
  // Vector 11h is where a plain 9 + 8 would land, so it must keep its old handler.
  const PcIsr before = pc_getvect(0x11);
  com_open();
  EXPECT_EQ(pc_getvect(0x11), before);
  EXPECT_EQ(machine->pic_mask(), 0xB8);
  EXPECT_TRUE(screen_shows("IRQ 9 is not one of 0 to 7: nothing is received. Delete KAVOT.DEF to set up."));
}

// The text may be just the start of the message, since find_row looks for it anywhere in a row.
// The cases with vector_installed true have a usable IRQ that does not belong to the port: the
// handler is installed although the message says nothing is received.
struct SettingCase {
  uint16_t base;
  int16_t irq;
  const char* line;      // the one line com_open shows
  bool vector_installed;  // com_isr on vector IRQ + 8
};

class ComSettingTest : public ComTest, public ::testing::WithParamInterface<SettingCase> {};

// A setting that cannot work says so once, and nothing the driver writes
// may reach the timer, the keyboard or the interrupt controller: the
// keyboard, and so Alt/X, keeps working.
TEST_P(ComSettingTest, ABadSettingIsToldAndTouchesNoOtherDevice) {
  const SettingCase& c = GetParam();
  config.port_base = c.base;
  config.irq = c.irq;
  pc_outb(0x21, 0xB8);
  const PcIsr keyboard = pc_getvect(0x09);
  // The handler is looked up only for IRQ 0 to 7, the range in which IRQ + 8 is a vector of the
  // first controller.
  const PcIsr vector = c.irq >= 0 && c.irq < 8 ? pc_getvect(static_cast<uint8_t>(c.irq + 8)) : nullptr;

  com_open();
  // Both ways of sending are tried, as each must stay silent when the base has no UART. A bad IRQ
  // alone does not stop sending, so there "xyz" still goes out.
  com_putc('x');
  com_puts("yz");

  // The message must be on row 1 with row 2 empty, so a second message, or the same one again,
  // fails the test.
  EXPECT_EQ(find_row(c.line), 1) << screen_text();
  EXPECT_EQ(row_text(2), "");
  EXPECT_EQ(pc_getvect(0x09), keyboard);
  // B8 with IRQ 3, 4 and 7 unmasked is B8 & 67 = 20. In the other cases the mask must come back as
  // it was.
  EXPECT_EQ(machine->pic_mask(), c.vector_installed ? (0xB8 & 0x67) : 0xB8);
  if (c.irq >= 0 && c.irq < 8) {
    EXPECT_EQ(pc_getvect(static_cast<uint8_t>(c.irq + 8)), c.vector_installed ? &com_isr : vector);
  }
  EXPECT_EQ(kbd_read(), KEY_NONE);  // the first read tests the keyboard
  // These bytes stay waiting through a hundred interrupt windows, to show that they do not keep
  // the later Alt/X from getting through.
  line.push("bytes nobody takes");
  for (int i = 0; i < 100; ++i) deliver();
  keys.alt('x');
  deliver();
  EXPECT_EQ(kbd_read(), KEY_ALT_X);
  const bool uart = c.base == 0x3F8 || c.base == 0x2F8;
  EXPECT_EQ(com_port_present(), uart);
  EXPECT_EQ(line.sent(), uart ? "xyz" : "");
  // Nor does the end of the program write IER and MCR at a base of no UART.
  const uint8_t mask = machine->pic_mask();
  EXPECT_THROW(quit_program(), pc::ProgramExit);
  if (!uart) {
    // With base 20h, IER at base + 1 would be port 21h, the interrupt mask itself, so a closing
    // write there would show up here.
    EXPECT_EQ(machine->pic_mask(), mask);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ComSettingTest,
    ::testing::Values(
        SettingCase{0x3F8, 1, "IRQ 1 is the keyboard's: nothing is received. Delete KAVOT.DEF to set up.",
                    false},
        SettingCase{0x3F8, 0, "IRQ 0 is the timer's: nothing is received.", false},
        SettingCase{0x2F8, 2, "IRQ 2 is the cascade's: nothing is received.", false},
        SettingCase{0x21, 4, "No COM port at 21: nothing is sent or received. Delete KAVOT.DEF to set up.", false},
        SettingCase{0x60, 1, "No COM port at 60: nothing is sent or received.", false},
        SettingCase{0x20, 4, "No COM port at 20: nothing is sent or received.", false},
        SettingCase{0x3F9, 4, "No COM port at 3F9: nothing is sent or received.", false},
        SettingCase{0x3F8, 3, "COM port 3F8 uses IRQ 4, not 3: nothing is received. Delete KAVOT.DEF to set up.",
                    true},
        SettingCase{0x2F8, 4, "COM port 2F8 uses IRQ 3, not 4: nothing is received.", true}));

TEST_F(ComTest, TheStandardPortsOpenWithoutAWord) {
  // Each round resets the modules and clears the screen, or the previous port's state and text
  // would carry over. The reset also clears config, so the speed is set again.
  for (const auto& [base, irq] : {std::pair<uint16_t, int16_t>{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}) {
    reset_program();
    win_clear();
    config.port_base = base;
    config.irq = irq;
    config.speed = 9600;
    com_open();
    // screen_text ends every row with a newline, so a blank screen is 25 newlines and not an empty
    // string.
    EXPECT_EQ(screen_text(), std::string(25, '\n')) << std::hex << base;
    EXPECT_TRUE(com_port_present());
  }
}

TEST_F(ComTest, FullRingDropsTheNextByteAndKeepsTheStoredOnesInOrder) {
  com_open();
  std::string sent;
  // One byte more than the ring holds. The repeating alphabet makes a lost or swapped byte show in
  // the comparison.
  for (int i = 0; i < RX_RING_SIZE + 1; ++i) sent.push_back(static_cast<char>('A' + i % 26));
  line.push(sent);
  pump();
  // The line ignores RTS here, so the extra byte was taken off it and dropped, not held back at
  // the peer.
  ASSERT_EQ(line.pending(), 0u);
  EXPECT_EQ(rx_ring.free_count, 0);

  const std::string got = drain(RX_RING_SIZE + 10);
  EXPECT_EQ(got.size(), size_t{RX_RING_SIZE});
  EXPECT_EQ(got, sent.substr(0, RX_RING_SIZE));
  EXPECT_EQ(com_getc(), -1);
  EXPECT_EQ(rx_ring.free_count, RX_RING_SIZE);
}

TEST_F(ComTest, ByteInTheLastSlotIsFollowedByOneInTheFirst) {
  com_open();
  // Filling and draining all slots but one leaves both positions on the last slot. X then goes
  // into that slot and Y into slot 0, which leaves write_pos at 1.
  line.push(std::string(RX_RING_SIZE - 1, 'a'));
  pump();
  ASSERT_EQ(drain(RX_RING_SIZE).size(), size_t{RX_RING_SIZE - 1});
  line.push("XY");
  pump();
  EXPECT_EQ(rx_ring.write_pos, 1);
  EXPECT_EQ(com_getc(), 'X');
  EXPECT_EQ(com_getc(), 'Y');
  EXPECT_EQ(com_getc(), -1);
}

TEST_F(ComTest, EmptyRingGivesMinusOneAndFFComesBackAs255) {
  com_open();
  EXPECT_EQ(com_getc(), -1);
  // Reading an empty ring must move neither the count nor the position, or the next byte would be
  // read from the wrong slot.
  EXPECT_EQ(rx_ring.free_count, RX_RING_SIZE);
  EXPECT_EQ(rx_ring.read_pos, 0);
  // The length is given because the string would otherwise end at the zero byte. FF must come back
  // as 255, since -1 is the answer for an empty ring.
  line.push(std::string("\xFF\x00", 2));
  pump();
  EXPECT_EQ(com_getc(), 255);
  EXPECT_EQ(com_getc(), 0);
  EXPECT_EQ(com_getc(), -1);
}

TEST_F(ComTest, WaitcWaitsForTheNextByte) {
  com_open();
  int waits = 0;
  // The byte comes only at the third idle wait, so com_waitc has to keep waiting and cannot return
  // on its first look.
  system.during_wait = [&] {
    if (++waits == 3) line.push("Q");
  };
  EXPECT_EQ(com_waitc(), 'Q');
  EXPECT_GE(waits, 3);
}

TEST_F(ComTest, PutsIgnoresCtsWhilePutcWaitsForIt) {
  config.cts_wait = 1;
  line.cts_value = false;
  com_open();
  com_puts("");
  EXPECT_EQ(line.sent(), "");
  com_puts("AB");
  EXPECT_EQ(line.sent(), "AB");

  // CTS never comes: Alt/X is the way out of the wait, and nothing is sent.
  int waits = 0;
  system.during_wait = [&] {
    if (++waits == 5) keys.alt('x');
  };
  // Status 0 means that com_putc left through the program's exit; had it returned, run_until_exit
  // would give -1.
  EXPECT_EQ(run_until_exit([] { com_putc('Z'); }), 0);
  EXPECT_EQ(line.sent(), "AB");
  EXPECT_GE(waits, 5);
}

// Keys typed during the wait fill the BIOS buffer; the Alt/X after them
// still ends it, and none of them goes out.
TEST_F(ComTest, AltXEndsACtsWaitBehindAFullKeyBuffer) {
  config.cts_wait = 1;
  line.cts_value = false;
  com_open();
  kbd_hook_install();
  int waits = 0;
  system.during_wait = [&] {
    // The keys are typed once, at the third wait; later waits add nothing.
    if (++waits != 3) return;
    // This is more than the 15 keys a BIOS buffer holds, so Alt/X arrives when it is already full.
    keys.type("twenty keys typed..");
    keys.alt('x');
  };
  EXPECT_EQ(run_until_exit([] { com_putc('Z'); }), 0);
  EXPECT_EQ(line.sent(), "");
}

TEST_F(ComTest, PutcSendsOnceCtsComesAndWithoutTheWaitSetting) {
  line.cts_value = false;
  com_open();
  // 141h & FF is 41h, the letter A. CTS is low, yet the byte goes out because cts_wait is not set.
  com_putc(0x141);  // only the low 8 bits go out
  EXPECT_EQ(line.take_sent(), "A");

  // Set after com_open, which shows that com_putc looks at the setting when it is called. CTS then
  // rises at the third wait and releases the byte.
  config.cts_wait = 1;
  int waits = 0;
  system.during_wait = [&] {
    if (++waits == 3) line.cts_value = true;
  };
  com_putc('B');
  EXPECT_EQ(line.sent(), "B");
  EXPECT_GE(waits, 3);
}

TEST_F(ComTest, RtsDropsBeforeTheRingFillsAndRisesWhenItDrains) {
  line.honour_rts = true;
  com_open();
  std::string sent;
  // A period of 251 does not line up with blocks of 256 or other powers of two, so a lost or
  // repeated block changes the data.
  for (int i = 0; i < 20000; ++i) sent.push_back(static_cast<char>(i % 251));
  line.push(sent);
  pump();
  EXPECT_FALSE(line.rts);
  EXPECT_GT(line.pending(), 0u);  // the peer was held back, not dropped
  // RTS fell once free space went below RX_RTS_OFF_FREE, and the bytes still on their way found
  // room.
  EXPECT_LT(rx_ring.free_count, RX_RTS_OFF_FREE);
  EXPECT_GT(rx_ring.free_count, 0);

  std::string got;
  while (rx_ring.free_count < RX_RTS_ON_FREE - 1) got.push_back(static_cast<char>(com_getc()));
  // One slot short of RX_RTS_ON_FREE, RTS is still low; the very next com_getc raises it. The gap
  // between the two thresholds keeps RTS from toggling with each byte.
  EXPECT_FALSE(line.rts);
  got.push_back(static_cast<char>(com_getc()));
  EXPECT_TRUE(line.rts);

  // The limit on rounds turns a stalled line into a failed comparison instead of an endless loop.
  for (int i = 0; i < 100000 && got.size() < sent.size(); ++i) {
    const int16_t c = com_getc();
    if (c < 0)
      deliver();
    else
      got.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(got, sent);
}

}  // namespace
