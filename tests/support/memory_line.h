// A serial line in memory: the test pushes what the far end says and reads
// what the program sent.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/host_ports.h"

namespace test {

class MemoryLine : public pc::ByteLine {
 public:
  // ---- the test's side ----
  void push(const std::string& bytes) {
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    if (on_input) on_input();
  }
  void push(const std::vector<uint8_t>& bytes) {
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    if (on_input) on_input();
  }
  // Called after each push, as a host line wakes the machine (the fixture
  // wires it to Machine::notify).
  std::function<void()> on_input;
  std::function<void()> before_look;
  size_t pending() const { return rx_.size(); }
  // Everything sent so far (flushed or not). The UART keeps what the
  // program writes until a block is full or the machine flushes, so a
  // look first has the fixture hand that over (before_look).
  std::string sent() {
    if (before_look) before_look();
    return std::string(tx_.begin(), tx_.end());
  }
  std::string take_sent() {
    std::string s = sent();
    tx_.clear();
    return s;
  }
  bool dtr = false, rts = false;
  uint32_t speed = 0;
  std::optional<bool> cts_value;  // nothing: no modem lines
  size_t room = 1 << 20;          // tx_room() reports this
  int flushes = 0;
  // Called whenever the program sends a byte: lets a test play a peer
  // that answers (e.g. an echoing TNC).
  std::function<void(MemoryLine&, uint8_t)> on_send;

  // ---- the machine's side ----
  size_t receive(uint8_t* buf, size_t max) override {
    if (!rts_gate_open()) return 0;
    size_t n = 0;
    while (n < max && !rx_.empty()) {
      buf[n++] = rx_.front();
      rx_.pop_front();
    }
    return n;
  }
  bool readable() override { return rts_gate_open() && !rx_.empty(); }
  size_t send(const uint8_t* data, size_t n) override {
    size_t k = n < room ? n : room;
    for (size_t i = 0; i < k; ++i) {
      tx_.push_back(data[i]);
      if (on_send) on_send(*this, data[i]);
    }
    return k;
  }
  size_t tx_room() override { return room; }
  void flush() override { ++flushes; }
  void set_speed(uint32_t bps) override { speed = bps; }
  void set_modem_lines(bool d, bool r) override {
    dtr = d;
    rts = r;
  }
  std::optional<bool> cts() override { return cts_value; }
  int wake_ms = -1;  // wake_within_ms() reports this
  int wake_within_ms() override { return wake_ms; }

  // When true the line stops delivering while RTS is low, as a real line
  // holds its peer back.
  bool honour_rts = false;

 private:
  bool rts_gate_open() const { return !honour_rts || rts; }
  std::deque<uint8_t> rx_;
  std::vector<uint8_t> tx_;
};

class SingleLineProvider : public pc::LineProvider {
 public:
  explicit SingleLineProvider(pc::ByteLine& line) : line_(line) {}
  pc::ByteLine* line_for_port(uint16_t base) override {
    opened_base = base;
    return &line_;
  }
  int opened_base = -1;

 private:
  pc::ByteLine& line_;
};

}  // namespace test
