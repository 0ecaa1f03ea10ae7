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
  WindowAttention(const WindowAttention&) = delete;
  WindowAttention& operator=(const WindowAttention&) = delete;

  // The window's test: true when its slow path must look.
  //
  // Not a read-modify-write: a notify() that lands between the load and
  // the store is lost to the count, not to the machine, whose `news` flag
  // stays set and is seen at the next slow path or idle. On x86 the plain
  // subtract on memory is exactly that load and store, each of them
  // atomic, in one instruction that also sets the flags; compilers emit
  // four for a relaxed atomic's load, subtract, store and test.
  [[gnu::always_inline]] bool count_down() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    bool out;
    asm volatile("subl $1, %0" : "+m"(count_), "=@ccle"(out));
    return out;
#else
    const int left = load() - 1;
    store(left);
    return left <= 0;
#endif
  }

  // Program thread: the 8259 has an unmasked request. The count of
  // windows left is kept aside until the slow path takes it back.
  [[gnu::always_inline]] void raise() {
    if (raised_) return;
    kept_ = load();
    raised_ = true;
    store(0);
  }

  // Any thread: the next window looks.
  void notify() { store(0); }

  // The slow path, after count_down() said true: the windows left to the
  // periodic duties, this one counted (zero or less: they are due). The
  // count runs on from there.
  int settle() {
    int left = load();
    if (raised_) {
      left = kept_ - 1;
      raised_ = false;
      store(left);
    }
    return left;
  }

  // The periodic duties ran: a full count again (or the kept one, while
  // raised).
  void restart(int every) {
    if (raised_)
      kept_ = every;
    else
      store(every);
  }

  // After a delivery: raised exactly while a request waits.
  void sync(bool request_waits) {
    if (request_waits) {
      raise();
    } else if (raised_) {
      raised_ = false;
      store(kept_);
    }
  }

 private:
  int load() { return std::atomic_ref<int>(count_).load(std::memory_order_relaxed); }
  void store(int v) { std::atomic_ref<int>(count_).store(v, std::memory_order_relaxed); }

  // Shared with other threads: every access is atomic (atomic_ref, or
  // the single instruction of count_down).
  alignas(std::atomic_ref<int>::required_alignment) int count_;
  int kept_ = 0;        // the count while raised
  bool raised_ = false;  // program thread only
};

}  // namespace pc
