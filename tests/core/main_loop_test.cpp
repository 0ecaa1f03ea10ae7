// Start-up, the main loop and the orderly end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/main_loop.h"
#include "core_fixture.h"
#include "pc/pc.h"

namespace {

class MainLoopTest : public test::CoreTest {
 protected:
  // Turns each logged access at 3F8 into text: writing 0 to register 1 gives "W1=00". A read shows
  // 00 whatever it returned, so comparisons do not depend on that value.
  std::vector<std::string> uart_writes() {
    std::vector<std::string> out;
    for (const pc::PortAccess& a : machine->uart_log(0x3F8)) {
      char text[16];
      std::snprintf(text, sizeof text, "%c%u=%02X", a.write ? 'W' : 'R', a.offset,
                    a.write ? a.value : 0);
      out.emplace_back(text);
    }
    return out;
  }
};

TEST_F(MainLoopTest, QuitTurnsTheUartOffAndGivesBackVectorsAndMask) {
  config.port_base = 0x3F8;
  config.irq = 4;
  config.speed = 9600;
  // Starting mask 1011 1001: bit 4, the serial IRQ, begins masked and bit 1 begins clear, so a
  // restored bit can be told from one set later.
  pc_outb(0x21, 0xB9);
  const PcIsr keyboard_before = pc_getvect(9);
  // IRQ 4 arrives through vector 8 + 4 = 0x0C.
  const PcIsr serial_before = pc_getvect(0x0C);
  scrollback.store = static_cast<uint8_t*>(pc_farmalloc(SCROLLBACK_BYTES));
  com_open();
  kbd_hook_install();
  pc_outb(0x21, static_cast<uint8_t>(machine->pic_mask() | 0x02));  // someone else's bit
  // Logging starts after com_open, so the log holds just the accesses made while quitting.
  machine->set_uart_log(true);
  machine->clear_uart_log();

  EXPECT_EQ(run_until_exit([] { quit_program(); }), 0);

  // Register 1 enables the UART's interrupts and register 4 drives DTR and RTS. Interrupts must go
  // off first, and no further access is accepted.
  EXPECT_EQ(uart_writes(), (std::vector<std::string>{"W1=00", "W4=00"}));
  EXPECT_EQ(pc_getvect(9), keyboard_before);
  EXPECT_EQ(pc_getvect(0x0C), serial_before);
  // The result is 0xBB, not the 0xB9 from before com_open: quitting must put back its own IRQ bit
  // and keep bits changed meanwhile.
  EXPECT_EQ(machine->pic_mask(), 0xB9 | 0x02);
  EXPECT_FALSE(line.dtr);
  EXPECT_FALSE(line.rts);
  EXPECT_EQ(scrollback.store, nullptr);
}

TEST_F(MainLoopTest, PassIdlesOnlyWhenItFoundNothing) {
  config.port_base = 0x3F8;
  config.irq = 4;
  config.speed = 9600;
  com_open();
  main_loop_pass();  // the first key read runs the keyboard test
  int waits = system.waits;
  main_loop_pass();
  EXPECT_GT(system.waits, waits);

  line.push("ab");
  for (int i = 0; i < 8; ++i) deliver();
  waits = system.waits;
  // The count must hold over both passes, so the second must also find work, although just two
  // bytes came in.
  main_loop_pass();
  main_loop_pass();
  EXPECT_EQ(system.waits, waits);
  EXPECT_EQ(row_text(1), "ab");

  keys.type("k");
  deliver();
  main_loop_pass();
  EXPECT_EQ(system.waits, waits);
  EXPECT_EQ(line.sent(), "k");
}

class StartUpTest : public MainLoopTest {
 protected:
  // What the first idle wait saw. write_pos starts at 1 because 0 is expected, so a value never
  // filled in cannot pass.
  struct Seen {
    bool store_all_spaces = false;
    bool store_present = false;
    uint16_t write_pos = 1;
    bool hook_installed = false;
  };

  // Runs the program: at its first idle looks at the start-up state and
  // lets the far end send `received` and the user type `typed`; Alt/X
  // once all of it has been handled.
  int run_program(const std::string& received, const std::string& typed, Seen& seen) {
    int stage = 0;
    system.max_waits = 100000;
    // Stage 0 records and feeds input, stage 1 waits for both queues to empty, stage 2 does
    // nothing more. Pressing Alt/X earlier could end the program with input still unread.
    system.during_wait = [&] {
      if (stage == 0) {
        seen.store_present = scrollback.store != nullptr;
        if (seen.store_present) {
          seen.store_all_spaces = true;
          for (int i = 0; i < SCROLLBACK_BYTES; ++i)
            if (scrollback.store[i] != ' ') seen.store_all_spaces = false;
        }
        seen.write_pos = scrollback.write_pos;
        seen.hook_installed = pc_getvect(9) == &kbd_break_hook;
        line.push(received);
        keys.type(typed);
        stage = 1;
      } else if (stage == 1 && line.pending() == 0 && keys.pending() == 0) {
        keys.alt('x');
        stage = 2;
      }
    };
    return run_until_exit([] { kavot_main(); });
  }
};

TEST_F(StartUpTest, RunsSetupThenHookThenTheLoopUntilAltX) {
  write_file("KAVOT.DEF", example_def());
  const PcIsr keyboard_before = pc_getvect(9);
  keys.type("early");  // typed during start-up: dropped by the first key read
  Seen seen;
  EXPECT_EQ(run_program("hello\r\n", "hi", seen), 0);

  EXPECT_TRUE(seen.store_present);
  EXPECT_TRUE(seen.store_all_spaces);
  EXPECT_EQ(seen.write_pos, 0);
  EXPECT_TRUE(seen.hook_installed);
  EXPECT_EQ(line.sent(), "hi");
  EXPECT_TRUE(screen_shows("hello"));
  EXPECT_TRUE(screen_shows("Setup values: Port 3F8"));
  // Just the received CR LF counts: the setup text is on the screen but adds no line to the
  // history.
  EXPECT_EQ(scrollback.line_count, 1);
  EXPECT_EQ(pc_getvect(9), keyboard_before);
  EXPECT_EQ(scrollback.store, nullptr);
}

TEST_F(StartUpTest, WithoutMemoryForTheHistoryItSaysSoAndGoesOn) {
  // 1000 bytes of far memory cannot hold SCROLLBACK_BYTES, so the allocation fails.
  rebuild_with(pc::MachineConfig{.far_memory_bytes = 1000});
  write_file("KAVOT.DEF", example_def());
  Seen seen;
  EXPECT_EQ(run_program("line one\r\nline two\r\n", "ok", seen), 0);

  EXPECT_FALSE(seen.store_present);
  EXPECT_TRUE(screen_shows("Not enough memory for the 800-line history; scrolling back is off"));
  EXPECT_TRUE(screen_shows("line two"));
  EXPECT_EQ(line.sent(), "ok");
  EXPECT_EQ(scrollback_line(0), nullptr);
}

}  // namespace
