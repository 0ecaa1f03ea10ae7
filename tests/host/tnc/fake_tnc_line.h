// A TNC's connection for the radio links' tests: what the link sends is
// kept for the test to read, what the test gives is what the link
// receives, and the test can take it down. Opened through opener(), which
// fails while `refuse` is set.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/line_open.h"
#include "host/tnc/tnc_transport.h"

namespace tnctest {

struct FakeTnc {
  std::mutex mutex;
  std::vector<uint8_t> to_tnc;    // what the link sent
  std::vector<uint8_t> from_tnc;  // what the link is to receive
  bool down = false;
  std::atomic<int> opens{0};
  std::atomic<bool> refuse{false};
  uint32_t speed = 0;

  void give(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    from_tnc.insert(from_tnc.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> take_sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(to_tnc, {});
  }

  struct FakeLine final : host::Line {
    std::shared_ptr<FakeTnc> tnc;
    explicit FakeLine(std::shared_ptr<FakeTnc> t) : tnc(std::move(t)) {}
    size_t receive(uint8_t* buf, size_t max) override {
      std::lock_guard<std::mutex> lock(tnc->mutex);
      const size_t n = std::min(max, tnc->from_tnc.size());
      std::copy(tnc->from_tnc.begin(), tnc->from_tnc.begin() + static_cast<long>(n), buf);
      tnc->from_tnc.erase(tnc->from_tnc.begin(), tnc->from_tnc.begin() + static_cast<long>(n));
      return n;
    }
    bool readable() override {
      std::lock_guard<std::mutex> lock(tnc->mutex);
      return !tnc->from_tnc.empty();
    }
    size_t send(const uint8_t* data, size_t n) override {
      std::lock_guard<std::mutex> lock(tnc->mutex);
      tnc->to_tnc.insert(tnc->to_tnc.end(), data, data + n);
      return n;
    }
    size_t tx_room() override { return 65536; }
    void flush() override {}
    void set_speed(uint32_t bps) override { tnc->speed = bps; }
    void set_modem_lines(bool, bool) override {}
    std::optional<bool> cts() override { return std::nullopt; }
    std::string name() const override { return "fake"; }
    std::string describe() const override { return "fake"; }
    bool down() const override {
      std::lock_guard<std::mutex> lock(tnc->mutex);
      return tnc->down;
    }
    std::string down_reason() const override { return "the TNC went away"; }
  };

  static host::TncTransport::Opener opener(const std::shared_ptr<FakeTnc>& tnc) {
    return [tnc](const host::LineCallbacks&) -> host::LineResult {
      if (tnc->refuse) return host::LineError{"nobody there"};
      {
        std::lock_guard<std::mutex> lock(tnc->mutex);
        tnc->down = false;
        tnc->from_tnc.clear();
      }
      ++tnc->opens;
      return std::unique_ptr<host::Line>(new FakeLine(tnc));
    };
  }
};

}  // namespace tnctest
