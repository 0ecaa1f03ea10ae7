// Bytes waiting to go out on a line. The program's thread queues them one
// at a time; a flush hands everything queued to the kernel in one system
// call (both runs of the ring in one writev) when the kernel takes it.
// What the kernel refuses stays queued for the next flush, or for the
// line's reader thread to push once the descriptor is writable.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "host/line_byte_ring.h"

namespace host {

class TxBuffer {
 public:
  // Writes up to two runs in one call, as writev does: the count written,
  // or -1 with errno set. Never blocks.
  using Writer = std::function<ssize_t(const iovec* runs, int count)>;

  enum class Outcome {
    done,     // everything queued was written
    blocked,  // the kernel took part or nothing (EAGAIN); the rest waits
    failed,   // the write failed with `error`; the bytes stay queued
  };
  struct FlushResult {
    Outcome outcome = Outcome::done;
    int error = 0;
    // This flush found the buffer unblocked and left it blocked: someone
    // must now watch the descriptor for room.
    bool became_blocked = false;
  };

  static constexpr size_t kDefaultCapacity = 64 * 1024;

  explicit TxBuffer(size_t capacity = kDefaultCapacity);

  // Queues what fits; returns the count taken.
  size_t push(const uint8_t* data, size_t n);
  size_t room() const { return capacity_ - pending(); }
  size_t pending() const { return count_.load(std::memory_order_acquire); }
  size_t capacity() const { return capacity_; }
  // The last flush left bytes that the kernel would not take.
  bool blocked() const { return blocked_.load(std::memory_order_acquire); }

  FlushResult flush(const Writer& write);
  void clear();

 private:
  const size_t capacity_;
  std::mutex mutex_;
  ByteRing ring_;
  std::atomic<size_t> count_{0};  // ring_.size(), readable without the lock
  std::atomic<bool> blocked_{false};
};

}  // namespace host
