// The DOS C library's streams over host files: the list of open streams
// that the program's exit completes and closes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pc/pc_types.h"

// A stream of the DOS C library over a host stream. Here rather than in
// dos_files.cpp for the inline pc_fputc (pc_inline.h).
struct PcFile {
  std::FILE* host = nullptr;
  std::string name;  // as opened, for the end report
  // The host stream's buffer: larger than stdio's own, so that a file
  // received at line speed costs few system calls. Freed after fclose.
  std::unique_ptr<char[]> buffer;
  bool text = true;
  bool can_read = false;
  bool can_write = false;
  bool at_end = false;  // end of file seen, or the Ctrl-Z of a text file
  bool failed = false;
  int write_error = 0;  // the reason of the first failed write
  // Set by every write and cleared by DosFiles::service, which keeps the
  // clock out of the per-byte path.
  bool written = false;
  int64_t unflushed_since_ms = -1;  // first look that found bytes waiting
  int64_t last_write_ms = -1;       // last look that found new bytes
  enum class LastOp { none, read, write } last = LastOp::none;
  // A binary stream whose last operation was a write: a byte put needs no
  // mode switch and no translation, and goes straight into the host
  // stream's buffer. Kept by set_last with `last`.
  bool quick_put = false;
};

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

// pc_fputc beyond its inline path: any stream, with every check; and the
// note of a failed put on the inline path (errno still that of the put).
int fputc_general(PcFile* f, uint8_t byte);
int fputc_failed(PcFile* f);

// The lines of `machine`'s end report, taken once: for the user after the
// terminal is restored.
std::vector<std::string> dos_files_take_end_report(Machine& machine);

}  // namespace pc
