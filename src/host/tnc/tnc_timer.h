// Wakes the program when a link's timer is due: a thread that sleeps
// until the time armed and then calls `notify`, so a link's timers run on
// the program's thread (inside pending()) without polling.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace host {

// Milliseconds on the steady clock, as the links count time.
int64_t tnc_now_ms();

class TncTimer {
 public:
  explicit TncTimer(std::function<void()> notify);
  ~TncTimer();
  TncTimer(const TncTimer&) = delete;
  TncTimer& operator=(const TncTimer&) = delete;

  // Calls notify once at `at_ms` (tnc_now_ms time), replacing what was
  // armed; nothing disarms.
  void arm(std::optional<int64_t> at_ms);

 private:
  void main_loop();

  const std::function<void()> notify_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<int64_t> at_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace host
