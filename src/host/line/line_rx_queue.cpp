/*
 * A byte ring behind a mutex, filled by push() or push_all() and emptied by pop(). Each of them
 * republishes the ring's size before unlocking, which is what lets size() do without the lock.
 */
#include "host/line/line_rx_queue.h"

#include <algorithm>

namespace host {

RxQueue::RxQueue(size_t capacity) : capacity_(capacity), ring_(capacity) {}

size_t RxQueue::push(const uint8_t* data, size_t n, bool* was_empty) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (was_empty) *was_empty = ring_.size() == 0;
  size_t taken = ring_.push(data, n);
  count_.store(ring_.size(), std::memory_order_release);
  return taken;
}

void RxQueue::push_all(const uint8_t* data, size_t n, bool* was_empty) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (was_empty) *was_empty = ring_.size() == 0;
  const size_t needed = ring_.size() + n;
  if (needed > ring_.capacity()) {
    // At least doubles, so repeated calls seldom grow it: a full 65536-byte queue given 10 more
    // bytes asks for 131072, given 200000 more for 265536.
    ring_.grow(std::max(needed, 2 * ring_.capacity()));
    capacity_.store(ring_.capacity(), std::memory_order_release);
  }
  ring_.push(data, n);
  count_.store(ring_.size(), std::memory_order_release);
}

size_t RxQueue::pop(uint8_t* out, size_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t taken = ring_.pop(out, max);
  count_.store(ring_.size(), std::memory_order_release);
  return taken;
}

}  // namespace host
