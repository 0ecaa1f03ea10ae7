// The interrupt window's one test. Every window with the interrupt flag
// set counts down; the count reaching zero sends the window to its slow
// path. Three things force it there early: the periodic duties falling
// due (the count itself), news from the host (notify, from any thread),
// and the 8259 holding a request it could deliver (raise). The slow path
// sorts out which it was; the count of windows to the periodic duties is
// kept across a raise, so both happen at the same windows as they would
// with a test of their own.
#pragma once

#include <atomic>

namespace pc {

class WindowAttention {
 public:
  explicit WindowAttention(int every) : count_(every) {}

  // The window's test: true when its slow path must look.
  [[gnu::always_inline]] bool count_down() {
    // Not a read-modify-write: a notify() that lands between the load and
    // the store is lost to the count, not to the machine, whose `news`
    // flag stays set and is seen at the next slow path or idle.
    const int left = count_.load(std::memory_order_relaxed) - 1;
    count_.store(left, std::memory_order_relaxed);
    return left <= 0;
  }

  // Program thread: the 8259 has an unmasked request. The count of
  // windows left is kept aside until the slow path takes it back.
  [[gnu::always_inline]] void raise() {
    if (raised_) return;
    kept_ = count_.load(std::memory_order_relaxed);
    raised_ = true;
    count_.store(0, std::memory_order_relaxed);
  }

  // Any thread: the next window looks.
  void notify() { count_.store(0, std::memory_order_relaxed); }

  // The slow path, after count_down() said true: the windows left to the
  // periodic duties, this one counted (zero or less: they are due). The
  // count runs on from there.
  int settle() {
    int left = count_.load(std::memory_order_relaxed);
    if (raised_) {
      left = kept_ - 1;
      raised_ = false;
      count_.store(left, std::memory_order_relaxed);
    }
    return left;
  }

  // The periodic duties ran: a full count again (or the kept one, while
  // raised).
  void restart(int every) {
    if (raised_)
      kept_ = every;
    else
      count_.store(every, std::memory_order_relaxed);
  }

  // After a delivery: raised exactly while a request waits.
  void sync(bool request_waits) {
    if (request_waits) {
      raise();
    } else if (raised_) {
      raised_ = false;
      count_.store(kept_, std::memory_order_relaxed);
    }
  }

  int left_for_tests() const { return raised_ ? kept_ : count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> count_;
  int kept_ = 0;        // the count while raised
  bool raised_ = false;  // program thread only
};

}  // namespace pc
