/*
 * Moves queued bytes from the ring to a writer and reports how that ended. A flush works forward
 * from head while push may still extend tail, so each round reads tail again. Flush and clear
 * share one lock, and nothing else moves head.
 */
#include "host/line/tx_buffer.h"

#include <cerrno>

namespace host {

TxBuffer::TxBuffer(size_t capacity) : capacity_(capacity), ring_(capacity) {}

TxBuffer::FlushResult TxBuffer::flush(const Writer& write) {
  std::lock_guard<std::mutex> lock(flush_mutex_);
  FlushResult result;
  bool was_blocked = blocked_.load(std::memory_order_relaxed);
  size_t head = head_.load(std::memory_order_relaxed);
  for (;;) {
    const size_t queued = distance(head, tail_.load(std::memory_order_acquire));
    if (queued == 0) break;
    const size_t at = index(head);
    const size_t first = queued < capacity_ - at ? queued : capacity_ - at;
    // With capacity 8, head 14 and 5 bytes queued, at is 6, so the runs hold 2 bytes from offset 6
    // and 3 from offset 0.
    iovec runs[2] = {{ring_.data() + at, first}, {ring_.data(), queued - first}};
    ssize_t n = write(runs, queued > first ? 2 : 1);
    if (n > 0) {
      head = advance(head, static_cast<size_t>(n));
      // Published after each write, so push can reuse the room and a later failure does not send
      // these bytes again.
      head_.store(head, std::memory_order_release);
      continue;  // after a short write the next one usually says EAGAIN
    }
    if (n < 0 && errno == EINTR) continue;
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
  result.became_blocked = now_blocked && !was_blocked;
  return result;
}

void TxBuffer::clear() {
  std::lock_guard<std::mutex> lock(flush_mutex_);
  head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
  blocked_.store(false, std::memory_order_release);
}

}  // namespace host
