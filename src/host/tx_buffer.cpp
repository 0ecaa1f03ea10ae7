/*
 * Queues bytes in a ring and writes them out through a caller's writer, with one mutex around
 * push, flush and clear. The count and the blocked flag are atomics updated under that mutex, so
 * they can be read without waiting for a flush.
 */
#include "host/tx_buffer.h"

#include <cerrno>

namespace host {

TxBuffer::TxBuffer(size_t capacity) : capacity_(capacity), ring_(capacity) {}

size_t TxBuffer::push(const uint8_t* data, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t taken = ring_.push(data, n);
  count_.store(ring_.size(), std::memory_order_release);
  return taken;
}

TxBuffer::FlushResult TxBuffer::flush(const Writer& write) {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushResult result;
  bool was_blocked = blocked_.load(std::memory_order_relaxed);
  while (ring_.size() > 0) {
    ByteRing::Runs r = ring_.runs();
    iovec runs[2] = {{const_cast<uint8_t*>(r.first), r.first_size},
                     {const_cast<uint8_t*>(r.second), r.second_size}};
    ssize_t n = write(runs, r.second_size > 0 ? 2 : 1);
    if (n > 0) {
      ring_.consume(static_cast<size_t>(n));
      count_.store(ring_.size(), std::memory_order_release);
      continue;  // after a short write the next one usually says EAGAIN
    }
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as blocked too; looping on it would spin with the mutex held.
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      result.outcome = Outcome::blocked;
    } else {
      result.outcome = Outcome::failed;
      result.error = errno;
    }
    break;
  }
  bool now_blocked = result.outcome == Outcome::blocked;
  blocked_.store(now_blocked, std::memory_order_release);
  // True only on the change: of two flushes in a row that end blocked, the first reports it and
  // the second does not.
  result.became_blocked = now_blocked && !was_blocked;
  return result;
}

void TxBuffer::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  ring_.clear();
  count_.store(0, std::memory_order_release);
  blocked_.store(false, std::memory_order_release);
}

}  // namespace host
