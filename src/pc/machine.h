// The emulated PC as the host and the tests see it: it owns the devices,
// the memory image, the vector table and the interrupt flag, and runs the
// program's entry point on the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/host_ports.h"

namespace pc {

struct MachineConfig {
  bool mono = false;  // monochrome adapter: equipment bits 4-5 set, B000h
  // Memory left for DOS memory blocks after the program is loaded.
  uint32_t far_memory_bytes = 400u * 1024u;
  // The program's own heap (screen save stack and the like).
  uint32_t heap_bytes = 32u * 1024u;
};

// Thrown by pc_exit (and by a stop request) to unwind the program back to
// Machine::run. Program code never catches it.
struct ProgramExit {
  int status = 0;
};

// One UART register access, for tests that check the driver's sequence.
struct PortAccess {
  bool write = false;
  uint16_t offset = 0;  // from the port base
  uint8_t value = 0;
};

class Machine {
 public:
  Machine(const MachineConfig& config, LineProvider& lines, KeySource& keys,
          Display& display, HostSystem& system);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that the pc_* calls act on. Constructing a machine makes
  // it current; destroying it clears that.
  static Machine& current();

  // Runs `entry` to its end through pc_exit or a stop request and returns
  // the exit status. Open streams are flushed and closed, the display is
  // brought up to date and the line flushed before it returns.
  int run(void (*entry)());

  // From any thread or a signal handler: end the program at the next
  // interrupt window the orderly way (streams completed, UART interrupts
  // and modem lines off) with `status`.
  void request_stop(int status);
  // From any thread: the line has hung up after its last byte. Ends the
  // program as request_stop does, but only once the program has taken
  // everything received before: at an idle call of the program with no
  // received byte delivered since its previous one, none waiting in a
  // UART or its line, and RTS raised (a driver keeps it low while its own
  // ring is full).
  void request_stop_after_input(int status);
  // From any thread: a device has news; wakes an idle wait and makes the
  // next interrupt window look at the devices.
  void notify();

  // Interrupt window: devices polled, pending interrupts delivered when
  // the interrupt flag is set. Every pc_* call runs one.
  void interrupt_window();
  // The DOS idle call: flush output, present the screen, wait for news.
  void idle();
  // Hands every byte the program has written to its line, which then
  // holds it until its own flush.
  void hand_off_output();

  // ---- for tests and the host ----
  uint16_t video_segment() const;   // B800h, or B000h when mono
  const uint8_t* video_cells();     // 4000 bytes at video_segment
  int cursor_row() const;           // 0-based, from the BIOS data area
  int cursor_col() const;
  uint8_t pic_mask() const;         // the 8259's interrupt mask register
  // Register accesses made to the UART at `port_base` while the log was
  // on, since the last clear; empty when there is no UART there. The log
  // is off when a machine is built (a long run polls LSR millions of
  // times): a test that reads it turns it on first.
  void set_uart_log(bool on);
  std::vector<PortAccess> uart_log(uint16_t port_base) const;
  void clear_uart_log();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
