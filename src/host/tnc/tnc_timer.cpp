/*
 * Runs one thread that sleeps on a condition variable until the armed time and then calls the
 * callback, sharing the deadline and the stop flag with arm() and the destructor under one mutex.
 */
#include "host/tnc/tnc_timer.h"

#include <chrono>
#include <utility>

namespace host {

int64_t tnc_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TncTimer::TncTimer(std::function<void()> notify) : notify_(std::move(notify)) {
  thread_ = std::thread([this] { main_loop(); });
}

TncTimer::~TncTimer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TncTimer::arm(std::optional<int64_t> at_ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (at_ == at_ms) return;
    at_ = at_ms;
  }
  changed_.notify_all();
}

void TncTimer::main_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (!at_) {
      changed_.wait(lock);
      continue;
    }
    const int64_t left = *at_ - tnc_now_ms();
    if (left > 0) {
      changed_.wait_for(lock, std::chrono::milliseconds(left));
      continue;
    }
    // Cleared before the callback runs unlocked, so an arm() made from inside it is kept.
    at_.reset();
    lock.unlock();
    notify_();
    lock.lock();
  }
}

}  // namespace host
