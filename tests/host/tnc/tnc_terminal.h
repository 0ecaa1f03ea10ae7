// The program's side of the built-in TNC for the tests: a TncLine to
// HOST:PORT, what is typed into it and what comes back, in order, with
// bounded waits.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "host/tnc/line_tnc.h"
#include "host/line_test_support.h"

namespace tnctest {

struct Terminal {
  linetest::Recorder rec;
  std::unique_ptr<host::Line> line;
  std::string pending;  // received, not yet expected

  explicit Terminal(const host::LineSpec& spec) {
    host::LineResult r = host::TncLine::open(spec, rec.callbacks());
    line = std::move(std::get<std::unique_ptr<host::Line>>(r));
  }
  Terminal(const std::string& host, uint16_t port) : Terminal(telnet(host, port)) {}
  explicit Terminal(uint16_t port) : Terminal("127.0.0.1", port) {}

  static host::LineSpec telnet(const std::string& host, uint16_t port) {
    host::LineSpec spec;
    spec.kind = host::LineSpec::Kind::tnc;
    spec.host = host;
    spec.port = port;
    return spec;
  }

  void take_received() {
    uint8_t buf[4096];
    pending.append(reinterpret_cast<char*>(buf), line->receive(buf, sizeof buf));
  }
  // The next bytes received are `want`.
  void expect(const std::string& want) {
    linetest::wait_for([&] {
      take_received();
      return pending.size() >= want.size();
    });
    EXPECT_EQ(pending.substr(0, want.size()), want);
    pending.erase(0, want.size());
  }
  // Everything received up to and including `marker` (empty if it did
  // not come).
  std::string until(const std::string& marker, int ms = linetest::kWaitMs) {
    size_t at = std::string::npos;
    linetest::wait_for(
        [&] {
          take_received();
          at = pending.find(marker);
          return at != std::string::npos;
        },
        ms);
    if (at == std::string::npos) {
      ADD_FAILURE() << "never received \"" << marker << "\"; got \"" << pending << "\"";
      return std::string();
    }
    std::string got = pending.substr(0, at + marker.size());
    pending.erase(0, at + marker.size());
    return got;
  }
  // Exactly `n` more bytes.
  std::string take(size_t n) {
    linetest::wait_for([&] {
      take_received();
      return pending.size() >= n;
    });
    std::string got = pending.substr(0, n);
    pending.erase(0, got.size());
    return got;
  }
  void type(const std::string& s) { linetest::send_all(*line, s); }
  // Sends each byte and waits for its echo before the next, as the
  // program's line exchange does.
  void type_awaiting_echo(const std::string& s) {
    for (char c : s) {
      type(std::string(1, c));
      expect(c == '\r' ? "\r\n" : std::string(1, c));
    }
  }
};

}  // namespace tnctest
