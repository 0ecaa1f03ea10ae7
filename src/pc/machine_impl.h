// The machine's insides, shared by the files that implement the pc_*
// calls: devices, memory, vectors, the interrupt flag, and the interrupt
// window that every pc_* call runs.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "pc/dos_files.h"
#include "pc/dos_memory.h"
#include "pc/keyboard_ctrl.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/pc_types.h"
#include "pc/pic8259.h"
#include "pc/uart8250.h"
#include "pc/window_attention.h"

namespace pc {

struct Machine::Impl {
  Impl(const MachineConfig& config, LineProvider& lines, KeySource& keys, Display& display,
       HostSystem& system);

  // Devices are looked at on news from the host, and every this many
  // windows (a host that does not notify), with the periodic duties below.
  static constexpr int SLOW_WINDOW_EVERY = 4096;
  // Interrupts delivered in one window at most: a received burst fills the
  // program's ring at memory speed, yet a window always ends.
  static constexpr int MAX_DELIVERIES_PER_WINDOW = 1024;
  static constexpr int BUSY_FRAME_MS = 25;    // frame rate while the program is busy
  static constexpr int IDLE_FRAME_GAP_MS = 10;  // frames at idle come no closer
  static constexpr int TX_HOLD_MS = 5;        // a busy program's bytes wait no longer (a key's answer not at all)

  // The interrupt window every pc_* call runs on entry. With the
  // interrupt flag clear it is none: nothing can be delivered, and the
  // periodic duties wait like a timer tick would. Otherwise it costs one
  // count down (see WindowAttention): a request to deliver, news from the
  // host and the periodic duties all end the count early.
  [[gnu::always_inline]] void window() {
    if (!interrupts_enabled) return;
    if (attention.count_down()) [[unlikely]]
      attend();  // leaves the flag as it is
  }
  // A window that always looks at the devices (Machine::interrupt_window).
  void full_window();
  void idle();
  // The program's own idle call (int 2Fh 1680h): the one place where a
  // stop after the line's last byte may end it.
  void program_idle();

  // The clock at idle. The idle wait has no time limit unless something
  // needs the clock: a frame still to draw, a device that polls a state
  // only time changes, a line's own timer, the program reading the clock
  // (pc_time), or whatever called wake_by. `due_ms` is on the monotonic
  // clock (system.monotonic_ms()); the next idle wait ends by then. It
  // holds until that time has passed; at every idle and in the periodic
  // duties, clock_duties(now) runs, where a part of the machine that asked
  // does its work when due and asks again for its next time.
  static constexpr int64_t NO_DEADLINE = INT64_MAX;
  void wake_by(int64_t due_ms) {
    if (due_ms < clock_due_ms) clock_due_ms = due_ms;
  }
  void clock_duties(int64_t now_ms);
  int idle_timeout_ms(int64_t now_ms, bool frame_waiting);

  // From any thread: the next window looks at the devices.
  void notify() {
    news.store(true);
    attention.notify();
  }
  // BIOS waits (int 16h 00h, console input) run with interrupts enabled,
  // as the BIOS's own STI does.
  void bios_wait();

  void deliver();
  void poll_devices();
  void flush_lines();
  void present(int64_t now_ms);
  bool frame_changed();
  // End of a run: streams completed, display up to date, line flushed.
  void finish();

  [[gnu::always_inline]] uint8_t io_read(uint16_t port) {
    if (const uint32_t offset = port ^ hot_uart.base; offset < 8) [[likely]]
      return hot_uart.uart->read_plain(static_cast<uint16_t>(offset));
    if (Uart8250* u = uart_at(port)) return u->read(port & 7);
    return io_read_other(port);
  }
  [[gnu::always_inline]] void io_write(uint16_t port, uint8_t value) {
    // The EOI at the end of every handler: a constant port and value
    // fold this to the 8259's own bit operation.
    if (port == Pic8259::COMMAND_PORT)
      pic.write(port, value);
    else if (const uint32_t offset = port ^ hot_uart.base; offset < 8) [[likely]]
      hot_uart.uart->write_plain(static_cast<uint16_t>(offset), value);
    else if (Uart8250* u = uart_at(port))
      u->write(port & 7, value);
    else
      io_write_other(port, value);
  }
  // The UART whose eight registers hold `port`, or null.
  Uart8250* uart_at(uint16_t port) const { return port < UART_PORT_END ? uart_by_block[port >> 3] : nullptr; }

  MachineConfig config;
  LineProvider& lines;
  KeySource& keys;
  Display& display;
  HostSystem& system;

  Memory memory;
  // Before the 8259, which raises it.
  WindowAttention attention{SLOW_WINDOW_EVERY};
  Pic8259 pic{attention};
  // Before the UARTs: each takes it out of use as it goes.
  HotUart hot_uart;
  std::array<std::unique_ptr<Uart8250>, 4> uarts;
  // Every port access asks which UART it is for: one entry per eight
  // ports below the end of the ISA port range, where all the UARTs are.
  static constexpr uint32_t UART_PORT_END = 0x400;
  std::array<Uart8250*, UART_PORT_END / 8> uart_by_block{};
  KeyboardCtrl keyboard;
  std::array<PcIsr, 256> vectors{};
  bool interrupts_enabled = true;

  DosFiles files;
  MemoryPool far_memory;
  MemoryPool heap;

  std::atomic<bool> news{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<int> stop_status{0};
  std::atomic<bool> stop_after_input{false};
  std::atomic<int> stop_after_input_status{0};
  // A UART's interrupt ran since the program's last idle call.
  bool serial_delivered = false;

  uint8_t shown[SCREEN_BYTES] = {};
  int shown_row = -1, shown_col = -1;
  bool repaint = true;
  int64_t last_present_ms = INT64_MIN / 2;
  int64_t tx_waiting_since_ms = -1;
  uint32_t keys_at_flush = 0;  // keyboard.keys_handled() at the last flush
  int64_t clock_due_ms = NO_DEADLINE;
  int64_t started_ms = 0;

 private:
  void attend();
  void slow_window();
  void check_stop();
  [[noreturn]] void end_now(int status);
  bool input_waits();
  void periodic_duties();
  void run_handler(int irq);
  int run_burst(int irq, int most);
  uint8_t io_read_other(uint16_t port);
  void io_write_other(uint16_t port, uint8_t value);
};

// Stands in while no machine is built, so that the pc_* calls need no
// test of their own: every window there with the flag set throws
// std::logic_error (a call in a CLI section acts on nothing until then).
extern Machine::Impl no_machine;
inline Machine::Impl* current_impl = &no_machine;

// The machine that pc_* calls act on.
[[gnu::always_inline]] inline Machine::Impl& machine_impl() { return *current_impl; }

// Default handlers of the interrupt vectors.
void default_irq_isr();

}  // namespace pc

#include "pc/pc_inline.h"
