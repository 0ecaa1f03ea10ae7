// Bytes waiting to go out on a line. The program's thread queues them one
// at a time; a flush hands everything queued to the kernel in one system
// call (both runs of the ring in one writev) when the kernel takes it.
// What the kernel refuses stays queued for the next flush, or for the
// line's reader thread to push once the descriptor is writable.
//
// One thread queues (the program's); either thread may flush. Queuing
// takes no lock: the ring's two ends are atomics, the queuing thread owns
// the tail and the flushing one, under the flush lock, the head.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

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

  // Queues what fits; returns the count taken. Only ever from one thread.
  size_t push(const uint8_t* data, size_t n) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t used = distance(head_.load(std::memory_order_acquire), tail);
    const size_t take = n < capacity_ - used ? n : capacity_ - used;
    if (take == 0) return 0;
    const size_t at = index(tail);
    if (take == 1) {
      ring_[at] = *data;  // the common case: one byte from the UART
    } else {
      const size_t first = take < capacity_ - at ? take : capacity_ - at;
      std::memcpy(ring_.data() + at, data, first);
      if (take > first) std::memcpy(ring_.data(), data + first, take - first);
    }
    tail_.store(advance(tail, take), std::memory_order_release);
    return take;
  }
  size_t room() const { return capacity_ - pending(); }
  size_t pending() const {
    const size_t head = head_.load(std::memory_order_acquire);
    return distance(head, tail_.load(std::memory_order_acquire));
  }
  size_t capacity() const { return capacity_; }
  // The last flush left bytes that the kernel would not take.
  bool blocked() const { return blocked_.load(std::memory_order_acquire); }

  FlushResult flush(const Writer& write);
  // Drops what is queued; not while the queuing thread queues.
  void clear();

 private:
  // Positions run over twice the capacity, so that a full ring and an
  // empty one differ; the byte of position p is ring_[index(p)].
  size_t distance(size_t from, size_t to) const { return to >= from ? to - from : to + 2 * capacity_ - from; }
  size_t advance(size_t pos, size_t n) const {
    pos += n;
    return pos >= 2 * capacity_ ? pos - 2 * capacity_ : pos;
  }
  size_t index(size_t pos) const { return pos >= capacity_ ? pos - capacity_ : pos; }

  // The queuing side and the flushing side each write only their own
  // cache line, so that a flush on the reader thread does not slow every
  // byte queued on the program's.
  static constexpr size_t kCacheLine = 64;

  const size_t capacity_;
  std::vector<uint8_t> ring_;
  alignas(kCacheLine) std::atomic<size_t> tail_{0};  // where the next byte goes; moved by push
  alignas(kCacheLine) std::atomic<size_t> head_{0};  // the oldest queued byte; moved by flushes
  std::mutex flush_mutex_;                            // one flush at a time
  std::atomic<bool> blocked_{false};
};

}  // namespace host
