// A fixed-size ring of bytes, not locked: the receive queue of a line
// wraps one in its own lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host {

class ByteRing {
 public:
  explicit ByteRing(size_t capacity) : ring_(capacity) {}

  size_t size() const { return count_; }
  size_t capacity() const { return ring_.size(); }

  // Appends what fits; returns the count taken.
  size_t push(const uint8_t* data, size_t n) {
    size_t take = std::min(n, capacity() - count_);
    size_t tail = (head_ + count_) % capacity();
    size_t first = std::min(take, capacity() - tail);
    if (first > 0) std::memcpy(ring_.data() + tail, data, first);
    if (take > first) std::memcpy(ring_.data(), data + first, take - first);
    count_ += take;
    return take;
  }

  // The queued bytes as at most two runs, oldest first.
  struct Runs {
    const uint8_t* first;
    size_t first_size;
    const uint8_t* second;
    size_t second_size;
  };
  Runs runs() const {
    size_t first = std::min(count_, capacity() - head_);
    return {ring_.data() + head_, first, ring_.data(), count_ - first};
  }

  // Drops the `n` oldest bytes (n <= size()).
  void consume(size_t n) {
    count_ -= n;
    head_ = count_ == 0 ? 0 : (head_ + n) % capacity();
  }

  // Moves up to `max` of the oldest bytes into `out`; returns the count.
  size_t pop(uint8_t* out, size_t max) {
    Runs r = runs();
    size_t a = std::min(max, r.first_size);
    size_t b = std::min(max - a, r.second_size);
    if (a > 0) std::memcpy(out, r.first, a);
    if (b > 0) std::memcpy(out + a, r.second, b);
    consume(a + b);
    return a + b;
  }

  void clear() { head_ = count_ = 0; }

  // Makes room for `capacity` bytes in all (never less than held), in order.
  void grow(size_t capacity) {
    if (capacity <= this->capacity()) return;
    std::vector<uint8_t> bigger(capacity);
    const size_t n = count_;
    pop(bigger.data(), n);
    ring_.swap(bigger);
    head_ = 0;
    count_ = n;
  }

 private:
  std::vector<uint8_t> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace host
