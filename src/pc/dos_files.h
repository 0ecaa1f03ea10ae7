// The DOS C library's streams over host files: the list of open streams
// that the program's exit completes and closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/pc_types.h"

namespace pc {

class Machine;

// pc_errno() for a name that is a device, a FIFO or a socket: a DOS open
// takes files only, and opening those could wait for ever.
constexpr int DOS_NOT_A_FILE = 0x10000;

class DosFiles {
 public:
  DosFiles() = default;
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;
  ~DosFiles() { close_all(); }

  void add(PcFile* f) { open_.push_back(f); }
  // False when `f` is not an open stream of this machine.
  bool remove(PcFile* f);
  // Closes a stream taken off the list; 0, or -1 with last_error set.
  int close(PcFile* f);
  // Flushes and closes every stream still open. A written stream whose
  // bytes did not all reach its file gets a line in end_report.
  void close_all();

  // Written bytes wait in a stream's buffer no longer than this, however
  // busy the stream is...
  static constexpr int FLUSH_AGE_MS = 1000;
  // ...and go out once nothing has been written to it for this long.
  static constexpr int FLUSH_QUIET_MS = 250;
  // Flushes the streams that are due and returns the milliseconds until
  // the next one is, or -1 when no stream holds unwritten bytes: the idle
  // wait must end by then. Call it at idle and now and then while busy.
  int service(int64_t now_ms);
  // Flushes every stream with unwritten bytes now (before the machine
  // waits for long, as for a child program).
  void flush_written();

  int last_error = 0;
  std::vector<std::string> end_report;

 private:
  std::vector<PcFile*> open_;
};

// The lines of `machine`'s end report, taken once: for the user after the
// terminal is restored.
std::vector<std::string> dos_files_take_end_report(Machine& machine);

}  // namespace pc
