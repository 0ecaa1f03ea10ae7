// Helpers for the line tests: callbacks that record what a line reported,
// bounded waits, and reading or writing a peer descriptor with time-outs
// so that no test can hang.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/line.h"

namespace linetest {

constexpr int kWaitMs = 10000;  // long enough never to matter, short enough to end

// Polls `done` until it holds or `ms` pass; true when it held.
inline bool wait_for(const std::function<bool()>& done, int ms = kWaitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Recorder {
  std::atomic<int> wakes{0};
  std::atomic<int> hangups{0};
  std::mutex mutex;
  std::string hangup_reason;
  std::vector<std::string> errors;

  host::LineCallbacks callbacks() {
    host::LineCallbacks cb;
    cb.wake = [this] { ++wakes; };
    cb.hangup = [this](const std::string& reason) {
      std::lock_guard<std::mutex> lock(mutex);
      hangup_reason = reason;
      ++hangups;
    };
    cb.error = [this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex);
      errors.push_back(text);
    };
    return cb;
  }
  std::string reason() {
    std::lock_guard<std::mutex> lock(mutex);
    return hangup_reason;
  }
  std::vector<std::string> error_list() {
    std::lock_guard<std::mutex> lock(mutex);
    return errors;
  }
};

// Reads from `fd` until `n` bytes came or nothing came for `ms`.
inline std::string read_fd(int fd, size_t n, int ms = kWaitMs) {
  std::string got;
  while (got.size() < n) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) break;
    char buf[65536];
    ssize_t k = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (k <= 0) break;
    got.append(buf, static_cast<size_t>(k));
  }
  return got;
}

inline bool write_fd(int fd, const std::string& data, int ms = kWaitMs) {
  size_t done = 0;
  while (done < data.size()) {
    pollfd p = {fd, POLLOUT, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    ssize_t k = ::write(fd, data.data() + done, data.size() - done);
    if (k < 0 && errno == EAGAIN) continue;
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

// Receives from a line until `n` bytes came or the wait ran out.
template <typename L>
std::string receive_n(L& line, size_t n, int ms = kWaitMs) {
  std::string got;
  wait_for(
      [&] {
        uint8_t buf[4096];
        size_t k = line.receive(buf, sizeof buf);
        got.append(reinterpret_cast<char*>(buf), k);
        return got.size() >= n;
      },
      ms);
  return got;
}

template <typename L>
void send_all(L& line, const std::string& s) {
  size_t done = 0;
  wait_for([&] {
    done += line.send(reinterpret_cast<const uint8_t*>(s.data()) + done, s.size() - done);
    line.flush();
    return done == s.size();
  });
}

inline std::string all_byte_values() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

}  // namespace linetest
