/*
 * Checks the machine as a whole against the fixture's in-memory line, keys, display and host
 * clock: how a program ends, when output goes out, when the screen is redrawn, and how long an
 * idle wait may last. Some tests hand a program to `run` and look at its status and what it left
 * behind. The others call the pc_ functions straight from the test body, where they act on the
 * current machine. Time is the fixture's `mono_ms`, so a test decides how far the clock moves and
 * can expect exact waits and frame counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "pc/pc.h"
#include "pc/uart8250_regs.h"
#include "support/machine_fixture.h"

namespace {

using namespace pc::uart8250;
constexpr uint16_t BASE = 0x3F8;

class MachineRunTest : public test::MachineTest {};

TEST_F(MachineRunTest, RunReturnsTheExitStatusWithTheScreenShownAndTheLineFlushed) {
  // Static so that the lambda can set it without a capture, and cleared again because a static
  // keeps its value when the test is repeated in one process.
  static int reached = 0;
  reached = 0;
  const int status = machine->run([] {
    PcRegs r;
    // Function 0Eh writes the character in AL and advances the cursor, hence column 1 below.
    r.ax = 0x0E00 | 'K';
    pc_int86(0x10, r);
    pc_outb(BASE + THR, '!');
    reached = 1;
    // The program never calls idle, so the checks below depend on the frame and the byte being out
    // by the time `run` returns.
    pc_exit(5);
  });
  EXPECT_EQ(status, 5);
  EXPECT_EQ(reached, 1);
  EXPECT_GE(display.frames, 1);
  EXPECT_EQ(display.last[0], 'K');
  EXPECT_EQ(display.cursor_col, 1);
  EXPECT_EQ(line.sent(), "!");
  EXPECT_GE(line.flushes, 1);
}

TEST_F(MachineRunTest, AStopRequestEndsTheProgramInOrder) {
  machine->set_uart_log(true);
  const int status = machine->run([] {
    // Left open on purpose: the text read back after the run shows that a stop also writes out
    // files the program never closed.
    PcFile* f = pc_fopen("CAPTURE.TXT", "wb");
    pc_fputs("all of it", f);
    pc_outb(BASE + MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    pc_outb(BASE + IER, IER_ERBFI);
    pc_outb(BASE + THR, 'x');
    pc::Machine::current().request_stop(9);
    // The loop has no exit of its own, so `run` returns only if the stop ends the program from
    // within a machine call.
    for (;;) pc_idle();
  });
  EXPECT_EQ(status, 9);
  EXPECT_EQ(read_file("CAPTURE.TXT"), "all of it");
  EXPECT_FALSE(line.dtr);
  EXPECT_FALSE(line.rts);
  EXPECT_EQ(line.sent(), "x");
  const auto log = machine->uart_log(BASE);
  ASSERT_GE(log.size(), 2u);
  // The order matters: the UART's interrupts go off first, and only then do the modem outputs
  // drop.
  EXPECT_TRUE(log[log.size() - 2].write && log[log.size() - 2].offset == IER && log[log.size() - 2].value == 0);
  EXPECT_TRUE(log.back().write && log.back().offset == MCR && log.back().value == 0);
}

TEST_F(MachineRunTest, AStopRequestReachesAProgramWaitingForAKey) {
  keys.end_when_empty = false;
  // The stop is asked for when the wait count is 2, so it arrives while the program is already
  // blocked inside the key read.
  system.during_wait = [this] {
    if (system.waits == 2) machine->request_stop(4);
  };
  EXPECT_EQ(machine->run([] {
    PcRegs r;
    pc_int86(0x16, r);  // waits for a key that never comes
  }), 4);
}

TEST_F(MachineRunTest, IdlePresentsOnlyAChangedScreen) {
  machine->idle();
  EXPECT_EQ(display.frames, 1);  // the first frame always goes out
  machine->idle();
  machine->idle();
  EXPECT_EQ(display.frames, 1);
  // Two bytes per cell and 80 cells per row make offset 162 the character at row 1, column 1.
  pc_pokeb(0xB800, 2 * 81, 'Q');
  machine->idle();
  EXPECT_EQ(display.frames, 2);
  EXPECT_EQ(display.last[2 * 81], 'Q');
  PcRegs r;
  // Function 02h only moves the cursor, DH being the row and DL the column. No cell changes, yet
  // this must count as a changed screen.
  r.ax = 0x0200;
  r.dx = PcRegs::pair(3, 7);
  pc_int86(0x10, r);
  machine->idle();
  EXPECT_EQ(display.frames, 3);
  EXPECT_EQ(display.cursor_row, 3);
  EXPECT_EQ(display.cursor_col, 7);
}

TEST_F(MachineRunTest, ABusyProgramGetsItsBytesFlushedAndItsScreenShown) {
  // A program that never idles, under steady news from the line.
  machine->idle();
  const int frames = display.frames;
  pc_outb(BASE + IER, IER_ERBFI);
  pc_outb(BASE + THR, 'a');
  pc_pokeb(0xB800, 0, 'B');
  const int flushes = line.flushes;
  for (int i = 0; i < 100000; ++i) {
    // Every hundredth pass brings one byte and one millisecond, so the 100000 polls cover 1000 ms
    // of host time.
    if (i % 100 == 0) {
      line.push("n");
      system.mono_ms += 1;
    }
    if (pc_inb(BASE + LSR) & LSR_DR) pc_inb(BASE + RBR);
  }
  EXPECT_GT(line.flushes, flushes);
  EXPECT_GT(display.frames, frames);
  EXPECT_EQ(display.last[0], 'B');
  // The one wait is the idle at the start, so the flush and the frame came out of the port
  // accesses alone.
  EXPECT_EQ(system.waits, 1);
}

// The hold before a busy program's output goes out gathers bulk bytes; a
// typed key's byte goes out at the next look, while the clock stands.
TEST_F(MachineRunTest, ABusyProgramsAnswerToAKeyIsNotHeld) {
  machine->idle();
  pc_outb(BASE + IER, IER_ERBFI);
  pc_outb(BASE + THR, 'a');  // bulk: waits for the hold, which never ends
  // Many looks at the line while the clock stands: none of them ends the hold, so the count taken
  // next is a steady baseline.
  for (int i = 0; i < 20000; ++i) pc_inb(BASE + LSR);
  const int flushes = line.flushes;
  keys.type("k");
  bool answered = false;
  int flushes_at_answer = -1;
  for (int i = 0; i < 100000; ++i) {
    if (i % 100 == 0) line.push("n");
    if (pc_inb(BASE + LSR) & LSR_DR) pc_inb(BASE + RBR);
    PcRegs r;
    // Function 01h only looks for a key and sets ZF when there is none; function 00h below takes
    // it out of the buffer.
    r.ax = 0x0100;
    pc_int86(0x16, r);
    if (!answered && !r.zf) {
      r.ax = 0x0000;
      pc_int86(0x16, r);
      pc_outb(BASE + THR, static_cast<uint8_t>(r.ax & 0xFF));
      answered = true;
      flushes_at_answer = line.flushes;
    }
  }
  ASSERT_TRUE(answered);
  EXPECT_EQ(flushes_at_answer, flushes);  // the bulk byte was still held
  EXPECT_GT(line.flushes, flushes_at_answer);
  // The held bulk byte goes out ahead of the key's answer, so the order of writing is kept.
  EXPECT_EQ(line.sent(), "ak");
  EXPECT_EQ(system.waits, 1);
}

// The idle wait sleeps without a time limit unless something needs the
// clock, and then only until that is due.
struct IdleCase;

// The `arrange` functions of the cases are not members, so the fixture members they touch are made
// public here.
class IdleTimeoutTest : public test::MachineTest, public ::testing::WithParamInterface<IdleCase> {
 public:
  using test::MachineTest::line;
  using test::MachineTest::machine;
  using test::MachineTest::system;
};

// Defined after the fixture because `arrange` takes a reference to it. A `timeout_ms` of -1 stands
// for a wait without a limit.
struct IdleCase {
  const char* what;
  std::function<void(IdleTimeoutTest&)> arrange;
  int timeout_ms;
};
void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.what; }

TEST_P(IdleTimeoutTest, TheWaitLastsAsLongAsWhatNeedsTheClockAllows) {
  // The clock must not move during the first wait, or the times left for the second would come out
  // shorter than the table says.
  system.wait_advance_ms = 0;
  machine->idle();  // the first frame goes out
  GetParam().arrange(*this);
  machine->idle();
  EXPECT_EQ(system.last_wait_timeout_ms, GetParam().timeout_ms) << GetParam().what;
}

// Each case sets up one reason to wake, except the last, which sets two (20 ms and 1000 ms) to
// show that the sooner one wins. The changed frame waits 10 ms because the clock has not moved
// since the first frame.
INSTANTIATE_TEST_SUITE_P(
    Idle, IdleTimeoutTest,
    ::testing::Values(
        IdleCase{"nothing to wait for but news", [](IdleTimeoutTest&) {}, -1},
        IdleCase{"the program read the clock", [](IdleTimeoutTest&) { pc_time(); }, 1000},
        IdleCase{"a part of the machine asked",
                 [](IdleTimeoutTest& t) { t.machine->impl().wake_by(t.system.mono_ms + 300); }, 300},
        IdleCase{"a changed frame, the last one just drawn",
                 [](IdleTimeoutTest&) { pc_pokeb(0xB800, 0, 'Z'); }, 10},
        IdleCase{"CTS polled while held false",
                 [](IdleTimeoutTest& t) {
                   t.line.cts_value = false;
                   pc_outb(BASE + MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
                   pc_inb(BASE + MSR);
                 },
                 50},
        IdleCase{"the line's own timer, sooner than the clock's second",
                 [](IdleTimeoutTest& t) {
                   // A UART asks for its line when it is first touched, so this read brings the
                   // line and its timer into play.
                   pc_inb(BASE + LSR);
                   t.line.wake_ms = 20;
                   pc_time();
                 },
                 20}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(MachineRunTest, AClockWishHoldsUntilItIsDueAndThenLapses) {
  // Each wait moves the clock by 100 ms: 250 ms are left, then 150, then 50. After the third wait
  // the clock is 50 ms past the due time and the wish is gone, so the fourth wait has no limit.
  system.wait_advance_ms = 100;
  machine->impl().wake_by(system.mono_ms + 250);
  std::vector<int> timeouts;
  for (int i = 0; i < 4; ++i) {
    machine->idle();
    timeouts.push_back(system.last_wait_timeout_ms);
  }
  EXPECT_EQ(timeouts, (std::vector<int>{250, 150, 50, -1}));
}

TEST_F(MachineRunTest, IdleCallOfDosReleasesTheTimeSlice) {
  PcRegs r;
  r.ax = 0x1680;
  pc_int86(0x2F, r);
  // Zero in AL tells the caller that the call is supported; the wait count shows that it also
  // slept once, as `pc_idle` does.
  EXPECT_EQ(r.al(), 0);
  EXPECT_EQ(system.waits, 1);
  pc_idle();
  EXPECT_EQ(system.waits, 2);
}

TEST_F(MachineRunTest, SpawnRunsTheProgramAndRepaintsAfterwards) {
  machine->idle();
  const int frames = display.frames;
  system.program_status = 0;
  EXPECT_EQ(pc_spawn("/bin/sh"), 0);
  EXPECT_EQ(system.programs_run, (std::vector<std::string>{"/bin/sh"}));
  machine->idle();
  EXPECT_EQ(display.frames, frames + 1);  // unchanged, yet shown again
  // An empty command fails without reaching the host, so the list of programs run stays at one.
  EXPECT_EQ(pc_spawn(""), -1);
  EXPECT_EQ(system.programs_run.size(), 1u);
}

TEST_F(MachineRunTest, MemoryBlocksAreCountedAgainstTheConfiguredRoom) {
  pc::MachineConfig cfg;
  // Room for exactly the two blocks below: 64000 is a whole number of 16-byte paragraphs, and 4008
  // rounds up to 251 of them, or 4016 bytes.
  cfg.far_memory_bytes = 64000 + 4016;
  cfg.heap_bytes = 8016;
  rebuild(cfg);
  void* store = pc_farmalloc(64000);
  ASSERT_NE(store, nullptr);
  std::memset(store, ' ', 64000);
  void* screen = pc_farmalloc(4008);  // 4016 in whole paragraphs
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(pc_farmalloc(1), nullptr);
  pc_farfree(screen);
  EXPECT_NE(pc_farmalloc(4000), nullptr);

  // Two blocks of 4008 fill the 8016 bytes exactly, so this heap does not round up to paragraphs
  // as the far memory does; with rounding, the second would not fit.
  void* a = pc_malloc(4008);
  void* b = pc_malloc(4008);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pc_malloc(1), nullptr);
  pc_free(a);
  pc_free(a);  // a second free of the same block changes nothing
  EXPECT_NE(pc_malloc(4008), nullptr);
  // Had the second free been credited too, 4008 bytes would still be left and this request would
  // succeed.
  EXPECT_EQ(pc_malloc(1), nullptr);
}

TEST_F(MachineRunTest, ClockAndEnvironmentComeFromTheHost) {
  EXPECT_EQ(pc_time(), 1798000000);
  // The instant lies more than a week before the end of December 2026, so year and month come out
  // the same in every time zone.
  const PcDateTime t = pc_localtime(pc_time());
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 12);
  system.env["COMSPEC"] = "/bin/bash";
  EXPECT_STREQ(pc_getenv("COMSPEC"), "/bin/bash");
  EXPECT_EQ(pc_getenv("NOPE"), nullptr);
}

TEST_F(MachineRunTest, CurrentIsTheNewestMachine) {
  EXPECT_EQ(&pc::Machine::current(), machine.get());
  // After the swap the pc_ functions have to reach the replacement, so the current machine must
  // follow it.
  rebuild(pc::MachineConfig{});
  EXPECT_EQ(&pc::Machine::current(), machine.get());
}

}  // namespace
