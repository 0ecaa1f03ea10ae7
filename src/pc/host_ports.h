// What the machine needs from the world outside it. The machine's devices
// talk only to these interfaces; src/host implements them on Linux and
// tests/support implements them in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "pc/pc_types.h"

namespace pc {

// The far end of a serial port: a tty device, a pty, a socket, a TNC.
// All calls come from the machine's (the program's) thread and never
// block for long; a host line reads and writes in the background.
class ByteLine {
 public:
  virtual ~ByteLine() = default;

  // Moves up to `max` received bytes into `buf`; 0 when none is waiting.
  virtual size_t receive(uint8_t* buf, size_t max) = 0;
  // True when receive() would return at least one byte. Cheap.
  virtual bool readable() = 0;

  // Queues bytes for sending; they go out at flush() or when the queue
  // fills. Never blocks; accepts at most tx_room() bytes.
  virtual size_t send(const uint8_t* data, size_t n) = 0;
  virtual size_t tx_room() = 0;
  virtual void flush() = 0;

  // Line speed from the divisor latch (115200 / divisor); bookkeeping on
  // lines without a real UART.
  virtual void set_speed(uint32_t bits_per_second) = 0;
  // DTR and RTS as the MCR drives them. A line holds its peer back while
  // RTS is low: a serial device drops its RTS, a pty or a socket stops
  // being read.
  virtual void set_modem_lines(bool dtr, bool rts) = 0;
  // CTS, or nothing on a line without modem lines (then taken as on).
  virtual std::optional<bool> cts() = 0;
  // A line whose state also changes with time alone (a TNC's guard time)
  // says within how many milliseconds it wants to be looked at again
  // without news; -1 while only news (a wake-up) changes it.
  virtual int wake_within_ms() { return -1; }
};

// Finds the line behind a UART when the program first touches it.
class LineProvider {
 public:
  virtual ~LineProvider() = default;
  // Null when the line cannot be opened; the provider then reports why
  // and asks the machine to stop.
  virtual ByteLine* line_for_port(uint16_t port_base) = 0;
};

// One PC keystroke as the keyboard controller delivers it.
struct KeyEvent {
  uint8_t scan = 0;  // make code, e.g. 2Dh for X, 46h Scroll Lock/Break
  uint8_t ch = 0;    // character byte the BIOS stores (0, E0h, or ASCII)
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Takes the next keystroke; false when none is waiting.
  virtual bool next(KeyEvent& key) = 0;
  // True when no keystroke will ever come again (end of a test script,
  // the user's terminal gone): console input then reads as ended.
  virtual bool ended() = 0;
};

// The user's screen: shows text video memory.
class Display {
 public:
  virtual ~Display() = default;
  // cells: 25 rows of 80 (character, attribute) pairs; cursor 0-based.
  virtual void present(const uint8_t* cells, int cursor_row, int cursor_col) = 0;
  virtual void bell() = 0;
};

// Clock, environment, child programs, idling.
class HostSystem {
 public:
  virtual ~HostSystem() = default;
  virtual int64_t now_seconds() = 0;  // calendar clock
  virtual PcDateTime local_time(int64_t seconds) = 0;
  virtual int64_t monotonic_ms() = 0;
  // Blocks until some device has news (a received byte, a key, a stop
  // request) or `timeout_ms` passes; a negative `timeout_ms` sets no limit.
  virtual void wait_event(int timeout_ms) = 0;
  // Milliseconds until now_seconds() turns to the next second (1 to 1000):
  // a wait that reads the calendar clock sleeps no longer than that.
  virtual int ms_to_next_second() { return 1000; }
  virtual const char* getenv(const char* name) = 0;
  // Runs `path` interactively with the user's terminal handed over to it
  // (display and key reading suspended), then takes the terminal back and
  // has the next present() repaint everything. -1 when it cannot run.
  virtual int run_program(const char* path) = 0;
  // Makes a written stream durable (fsync); 0 or -1.
  virtual int commit_file(std::FILE* f) = 0;
};

}  // namespace pc
