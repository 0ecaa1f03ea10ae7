// Bytes a line's reader thread has taken from the kernel and the program
// has not yet received. The reader takes from the kernel only what fits,
// so nothing is ever dropped here; only once the far end has gone (it
// sends nothing more) does it take all the kernel holds, and the queue
// grows for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "host/line/line_byte_ring.h"

namespace host {

class RxQueue {
 public:
  static constexpr size_t kDefaultCapacity = 64 * 1024;

  explicit RxQueue(size_t capacity = kDefaultCapacity);

  // Queues what fits; returns the count taken. `was_empty`, when given,
  // tells whether the queue held nothing just before: a consumer that
  // found it empty needs news then, and only then.
  size_t push(const uint8_t* data, size_t n, bool* was_empty = nullptr);
  // Queues all of it, growing the queue as needed.
  void push_all(const uint8_t* data, size_t n, bool* was_empty = nullptr);
  // Moves up to `max` of the oldest bytes into `out`; returns the count.
  size_t pop(uint8_t* out, size_t max);

  // Without the lock, for readable() on every interrupt window.
  size_t size() const { return count_.load(std::memory_order_acquire); }
  size_t room() const { return capacity() - size(); }
  size_t capacity() const { return capacity_.load(std::memory_order_acquire); }

 private:
  std::atomic<size_t> capacity_;
  std::mutex mutex_;
  ByteRing ring_;
  std::atomic<size_t> count_{0};  // ring_.size()
};

}  // namespace host
