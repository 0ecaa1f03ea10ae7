// The DOS C library's streams over host files: the list of open streams
// that the program's exit completes and closes.
#pragma once

#include <vector>

#include "pc/pc_types.h"

namespace pc {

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
  // Flushes and closes every stream still open.
  void close_all();

  int last_error = 0;

 private:
  std::vector<PcFile*> open_;
};

}  // namespace pc
