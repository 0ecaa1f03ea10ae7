// The built-in TNC on the air: a Dire Wolf pair joined by audio is the
// radio (tests/radio/run_with_radio.py starts it, with the far station
// N0BBS on "far"'s AGW port); these tests run only inside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/line.h"
#include "host/tnc/tnc_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock seconds when the current test began, as the far station's
// log counts time.
double test_started = 0;

const char* radio_dir() { return std::getenv("KAVOT_RADIO_DIR"); }
int radio_baud() {
  const char* b = std::getenv("KAVOT_RADIO_BAUD");
  return b ? std::atoi(b) : 1200;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + (i >> 8)) & 0xFF);
  return s;
}

// Where two strings first differ, or npos.
size_t first_difference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return a.size() == b.size() ? std::string::npos : n;
}

host::LineSpec spec_of(const std::string& text) {
  std::string error;
  std::optional<host::LineSpec> spec = host::parse_line_spec(text, error);
  EXPECT_TRUE(spec) << error;
  return spec.value_or(host::LineSpec{});
}

// Silences one direction of the air: "t2f" term's transmissions, "f2t"
// far's.
void mute(const char* sink, bool on) {
  std::string cmd = std::string("PULSE_SERVER=unix:") + radio_dir() +
                    "/pulse.sock pactl set-sink-mute " + sink + (on ? " 1" : " 0");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

constexpr int kConnectMs = 60000;

// Whether the far station's log gets a line holding `text` after those
// already there when the test began.
bool far_logged(const std::string& text, int ms) {
  const std::string path = std::string(radio_dir()) + "/far-station.log";
  return linetest::wait_for(
      [&] {
        std::ifstream f(path);
        std::string line, last;
        while (std::getline(f, line))
          if (line.find(text) != std::string::npos) last = line;
        return !last.empty() && std::stod(last) >= test_started;
      },
      ms);
}

struct Station : tnctest::Terminal {
  explicit Station(const std::string& line) : Terminal(spec_of(line)) {
    until("cmd:");
    command("MYCALL N0CALL");
    command("HBAUD " + std::to_string(radio_baud()));
  }
  void command(const std::string& text) {
    type(text + "\r");
    until("cmd:");
  }
  bool connect_far() {
    type("C N0BBS\r");
    return !until("*** CONNECTED to N0BBS", kConnectMs).empty() &&
           !until("FAR READY\r", kConnectMs).empty();
  }
  void transparent() {
    type("\x03");
    until("cmd:");
    type("T\r");
    until("\r\n");
  }
  void leave_transparent() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    type("\x03\x03\x03");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    until("cmd:");
  }
  // Sends `data` as the link takes it while collecting what comes; returns
  // what came once `want` bytes have.
  std::string exchange(const std::string& data, size_t want, int ms) {
    size_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      if (sent < data.size())
        sent += line->send(reinterpret_cast<const uint8_t*>(data.data()) + sent,
                           std::min(line->tx_room(), data.size() - sent));
      line->flush();
      take_received();
      if (sent == data.size() && pending.size() >= want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(sent, data.size()) << "the link stopped taking data";
    std::string got = pending.substr(0, want);
    pending.erase(0, got.size());
    return got;
  }
};

// Connect, 10 kB each way at once in transparent mode, byte for byte,
// and disconnect. Prints the time it took.
void ten_kilobytes_both_ways(const std::string& line, bool mute_mid_way = false) {
  if (!radio_dir()) GTEST_SKIP() << "needs the radio: tests/radio/run_with_radio.py";
  test_started = std::chrono::duration<double>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
  Station s(line);
  ASSERT_TRUE(s.connect_far());
  constexpr size_t kBytes = 10240;
  s.type("BOTH " + std::to_string(kBytes) + "\r");
  s.until("BOTH " + std::to_string(kBytes) + "\r\n");  // the echo
  s.transparent();
  const auto start = Clock::now();
  std::string got;
  if (mute_mid_way) {
    // A third of the way, far hears nothing for 3 s: I frames are lost
    // and must come again, once each.
    got = s.exchange(pattern(kBytes).substr(0, kBytes / 3), kBytes / 3, 120000);
    mute("t2f", true);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    mute("t2f", false);
    got += s.exchange(pattern(kBytes).substr(kBytes / 3), kBytes - kBytes / 3, 300000);
  } else {
    got = s.exchange(pattern(kBytes), kBytes, 300000);
  }
  const std::string verdict = s.until("\r", 120000);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(first_difference(got, pattern(kBytes)), std::string::npos)
      << "the far station's bytes came changed; they began \"" << got.substr(0, 40) << "\"";
  EXPECT_EQ(verdict, "OK 10240\r");
  std::printf("%s at %d bd: 10240 bytes each way in %.1f s (%.0f B/s each way)\n", line.c_str(),
              radio_baud(), seconds, kBytes / seconds);
  s.leave_transparent();
  s.type("D\r");
  s.until("*** DISCONNECTED");
  EXPECT_TRUE(far_logged("disconnected N0CALL", 60000)) << "the far station saw no disconnect";
}

TEST(RadioOnAir, KissTcpTenKilobytesBothWays) { ten_kilobytes_both_ways("kiss:127.0.0.1:8001"); }

TEST(RadioOnAir, AgwTenKilobytesBothWays) { ten_kilobytes_both_ways("agw:127.0.0.1:8000"); }

TEST(RadioOnAir, KissPtyTenKilobytesBothWays) {
  if (!radio_dir()) GTEST_SKIP() << "needs the radio: tests/radio/run_with_radio.py";
  ten_kilobytes_both_ways(std::string("kiss:") + radio_dir() + "/kiss-pty");
}

}  // namespace
