#include "host/line/line_rx_queue.h"

namespace host {

RxQueue::RxQueue(size_t capacity) : capacity_(capacity), ring_(capacity) {}

size_t RxQueue::push(const uint8_t* data, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t taken = ring_.push(data, n);
  count_.store(ring_.size(), std::memory_order_release);
  return taken;
}

size_t RxQueue::pop(uint8_t* out, size_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t taken = ring_.pop(out, max);
  count_.store(ring_.size(), std::memory_order_release);
  return taken;
}

}  // namespace host
