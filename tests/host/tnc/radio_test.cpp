// The built-in TNC on the air: a Dire Wolf pair joined by audio is the
// radio (tests/radio/run_with_radio.py starts it, with the far station
// N0BBS on "far"'s AGW port); these tests run only inside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <vector>
#include <algorithm>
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

// Whether the far station's log has a line holding `text` written since
// the test began.
bool far_logged(const std::string& text) {
  std::ifstream f(std::string(radio_dir()) + "/far-station.log");
  std::string line, last;
  while (std::getline(f, line))
    if (line.find(text) != std::string::npos) last = line;
  return !last.empty() && std::stod(last) >= test_started;
}

struct Station : tnctest::Terminal {
  explicit Station(const std::string& line) : Terminal(spec_of(line)) {
    until("cmd:");
    command("MYCALL N0CALL");
    command("HBAUD " + std::to_string(radio_baud()));
  }
  // Waits for `done` while taking what the TNC says, as the program's
  // polling of its line would.
  bool wait(const std::function<bool()>& done, int ms) {
    return linetest::wait_for([&] {
      take_received();
      return done();
    }, ms);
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
  // Into transparent mode, by way of command mode, where `setting` is
  // given first when there is one.
  void transparent(const std::string& setting = "") {
    type("\x03");
    until("cmd:");
    if (!setting.empty()) command(setting);
    type("T\r");
    until("\r\n");
  }
  void leave_transparent() {
    wait([] { return false; }, 1200);
    type("\x03\x03\x03");
    until("cmd:", 5000);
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

// Where term.log ends now: what KAVOT sends from here on is logged after.
size_t term_log_size() {
  std::ifstream f(std::string(radio_dir()) + "/term.log", std::ios::ate);
  return f ? static_cast<size_t>(f.tellg()) : 0;
}

// Whether term.log holds `text` after `from`.
bool term_logged(size_t from, const std::string& text) {
  std::ifstream f(std::string(radio_dir()) + "/term.log");
  f.seekg(static_cast<std::streamoff>(from));
  for (std::string line; std::getline(f, line);)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The frames term sent (Dire Wolf's "[0L ...]" lines) to `to` since
// `from`, each as Dire Wolf decoded it, e.g. "I cmd, n(s)=3, n(r)=5, p=0, pid=0xf0".
std::vector<std::string> frames_sent(size_t from, const std::string& to) {
  std::ifstream f(std::string(radio_dir()) + "/term.log");
  f.seekg(static_cast<std::streamoff>(from));
  std::vector<std::string> frames;
  const std::string marker = "] N0CALL>" + to + ":(";
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("[0L ", 0) != 0) continue;
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    // Up to the parenthesis that closes the one opened: "n(s)" nests.
    const size_t start = at + marker.size();
    size_t end = start;
    for (int depth = 1; end < line.size(); ++end) {
      if (line[end] == '(') ++depth;
      if (line[end] == ')' && --depth == 0) break;
    }
    frames.push_back(line.substr(start, end - start));
  }
  return frames;
}

// KAVOT's frames as the air carried them: every one of a kind KAVOT
// sends, with the C bit its kind takes (I, SABM, DISC and polls are
// commands; RR, RNR, REJ, UA and DM answers responses), sequence numbers
// 0-7, and each new I frame numbered one after the last new one.
// Whether `f` reads as `format` (sscanf's) to its end.
template <typename... T>
bool reads_as(const std::string& f, const char* format, T*... values) {
  int end = -1;
  std::string with_end = std::string(format) + "%n";
  const int n = std::sscanf(f.c_str(), with_end.c_str(), values..., &end);
  return n == static_cast<int>(sizeof...(T)) && end == static_cast<int>(f.size());
}

void expect_well_formed(const std::vector<std::string>& frames) {
  int next_new = 0;  // N(S) of the next frame not sent before
  int highest = -1;  // frames numbered so far, counted without the modulus
  for (const std::string& f : frames) {
    int ns = -1, nr = -1, bit = -1;
    char kind[4] = {};
    const bool i_frame = reads_as(f, "I cmd, n(s)=%d, n(r)=%d, p=%d, pid=0xf0", &ns, &nr, &bit);
    const bool s_frame = reads_as(f, "%3[RNEJ] res, n(r)=%d, f=%d", kind, &nr, &bit) ||
                         reads_as(f, "%3[RNEJ] cmd, n(r)=%d, p=1", kind, &nr);
    const bool u_frame = f == "SABM cmd, p=1" || f == "DISC cmd, p=1" || f == "UA res, f=1" ||
                         f == "UA res, f=0" || f == "DM res, f=1" || f == "DM res, f=0";
    const std::string k = kind;
    ASSERT_TRUE(i_frame || (s_frame && (k == "RR" || k == "RNR" || k == "REJ")) || u_frame)
        << "a frame not well formed: " << f;
    EXPECT_TRUE(nr >= -1 && nr <= 7 && ns >= -1 && ns <= 7 && bit >= -1 && bit <= 1) << f;
    if (!i_frame) continue;
    if (ns == next_new) {
      ++highest;
      next_new = (next_new + 1) % 8;
    } else {
      // A frame sent again: one of the last seven.
      const int back = (next_new - ns + 8) % 8;
      EXPECT_TRUE(back >= 1 && back <= 7 && highest >= back - 1) << "I frame out of sequence: " << f;
    }
  }
}

// Connect, `bytes` each way at once in transparent mode, byte for byte,
// and disconnect. With `deaf`, that direction of the air is muted for 3 s
// a third of the way. Prints the time it took.
void both_ways(const std::string& line, size_t kBytes = 10240, const char* deaf = nullptr,
               const std::string& setting = "") {
  if (!radio_dir()) GTEST_SKIP() << "needs the radio: tests/radio/run_with_radio.py";
  test_started = std::chrono::duration<double>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
  const size_t log_from = term_log_size();
  Station s(line);
  ASSERT_TRUE(s.connect_far());
  s.type("BOTH " + std::to_string(kBytes) + "\r");
  s.until("BOTH " + std::to_string(kBytes) + "\r\n");  // the echo
  // A setting for the session only: the connect itself keeps the usual
  // timers (a short FRACK would repeat the SABM before the UA is back).
  s.transparent(setting);
  const auto start = Clock::now();
  std::string got;
  if (deaf) {
    got = s.exchange(pattern(kBytes).substr(0, kBytes / 3), kBytes / 3, 120000);
    mute(deaf, true);
    s.wait([] { return false; }, 3000);
    mute(deaf, false);
    got += s.exchange(pattern(kBytes).substr(kBytes / 3), kBytes - kBytes / 3, 300000);
  } else {
    got = s.exchange(pattern(kBytes), kBytes, 300000);
  }
  const std::string verdict = s.until("\r", 120000);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(first_difference(got, pattern(kBytes)), std::string::npos)
      << "the far station's bytes came changed; they began \"" << got.substr(0, 40) << "\"";
  EXPECT_EQ(verdict, "OK " + std::to_string(kBytes) + "\r");
  std::printf("%s at %d bd: %zu bytes each way in %.1f s (%.0f B/s each way)\n", line.c_str(),
              radio_baud(), kBytes, seconds, kBytes / seconds);
  s.leave_transparent();
  s.type("D\r");
  s.until("*** DISCONNECTED");
  EXPECT_TRUE(s.wait([] { return far_logged("disconnected N0CALL"); }, 60000))
      << "the far station saw no disconnect";
  if (line.rfind("kiss:", 0) == 0) {
    const std::vector<std::string> frames = frames_sent(log_from, "N0BBS");
    expect_well_formed(frames);
    if (deaf && std::string(deaf) == "f2t") {
      // Hearing no acknowledgement, the link polled.
      const bool polled = std::any_of(frames.begin(), frames.end(), [](const std::string& f) {
        return f.rfind("RR cmd", 0) == 0 || f.rfind("RNR cmd", 0) == 0;
      });
      EXPECT_TRUE(polled) << "no poll after T1 ran out";
    }
  }
}

TEST(RadioOnAir, KissTcpTenKilobytesBothWays) { both_ways("kiss:127.0.0.1:8001"); }

TEST(RadioOnAir, AgwTenKilobytesBothWays) { both_ways("agw:127.0.0.1:8000"); }

TEST(RadioOnAir, KissPtyTenKilobytesBothWays) {
  if (!radio_dir()) GTEST_SKIP() << "needs the radio: tests/radio/run_with_radio.py";
  both_ways(std::string("kiss:") + radio_dir() + "/kiss-pty");
}

// Far hears nothing for 3 s: the I frames it missed come again (REJ or
// T1 recovery), and nothing is lost or doubled.
TEST(RadioOnAir, KissLosesNothingWhileFarIsDeaf) { both_ways("kiss:127.0.0.1:8001", 4096, "t2f"); }

// KAVOT hears nothing for 3 s, acknowledgements included: T1 (FRACK 1
// s here) runs out and the link polls.
TEST(RadioOnAir, KissPollsWhenAcknowledgementsAreLost) {
  both_ways("kiss:127.0.0.1:8001", 4096, "f2t", "FRACK 1");
}

// Throughput one way, for the record (KAVOT_RADIO_MEASURE=1): 10 kB from
// KAVOT to the far station, as Dire Wolf's own AGW-to-AGW figure is
// taken.
void one_way(const std::string& line) {
  if (!radio_dir() || !std::getenv("KAVOT_RADIO_MEASURE"))
    GTEST_SKIP() << "a measurement: KAVOT_RADIO_MEASURE=1 in tests/radio/run_with_radio.py";
  Station s(line);
  ASSERT_TRUE(s.connect_far());
  constexpr size_t kBytes = 10240;
  s.type("SINK 10240\r");
  s.until("SINK 10240\r\n");
  s.transparent();
  const auto start = Clock::now();
  s.exchange(pattern(kBytes), 0, 600000);
  const std::string verdict = s.until("\r", 600000);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(verdict, "OK 10240\r");
  std::printf("%s at %d bd: 10240 bytes one way in %.1f s (%.0f B/s)\n", line.c_str(),
              radio_baud(), seconds, kBytes / seconds);
  s.leave_transparent();
  s.command("D");
}

TEST(RadioThroughput, Kiss) { one_way("kiss:127.0.0.1:8001"); }
TEST(RadioThroughput, Agw) { one_way("agw:127.0.0.1:8000"); }

// Nobody answers: RETRY+1 SABMs, then "*** retry count exceeded"; D
// during another such connect stops the SABMs at once.
TEST(RadioOnAir, KissRetryCountExceededAndDStopsTheSabms) {
  if (!radio_dir()) GTEST_SKIP() << "needs the radio: tests/radio/run_with_radio.py";
  Station s("kiss:127.0.0.1:8001");
  s.command("RETRY 2");
  s.command("FRACK 1");
  size_t from = term_log_size();
  s.type("C N0NONE\r");
  s.until("*** retry count exceeded", 30000);
  s.until("cmd:");
  s.wait([] { return false; }, 2000);
  EXPECT_EQ(frames_sent(from, "N0NONE"),
            std::vector<std::string>(3, "SABM cmd, p=1"));

  from = term_log_size();
  s.type("C N0NONE\r");
  ASSERT_TRUE(s.wait([&] { return !frames_sent(from, "N0NONE").empty(); }, 10000));
  s.command("D");
  s.wait([] { return false; }, 4000);
  EXPECT_EQ(frames_sent(from, "N0NONE").size(), 1u) << "SABMs went on after D";
}

// Over AGW, Dire Wolf goes on calling after D: the user is free at once,
// the next connect works, and the late RETRYOUT changes nothing.
TEST(RadioOnAir, AgwDWhileConnectingClearsTheLink) {
  if (!radio_dir()) GTEST_SKIP() << "needs the radio: tests/radio/run_with_radio.py";
  Station s("agw:127.0.0.1:8000");
  const size_t from = term_log_size();
  s.type("C N0NONE\r");
  ASSERT_TRUE(s.wait([&] { return !frames_sent(from, "N0NONE").empty(); }, 10000));
  s.type("D\r");
  EXPECT_FALSE(s.until("*** DISCONNECTED", 2000).empty()) << "D must free the user at once";
  ASSERT_TRUE(s.connect_far());
  // Dire Wolf gives N0NONE up after its own RETRY (10 tries, 4 s apart
  // and more), and tells us so: the session goes on.
  ASSERT_TRUE(s.wait([&] { return term_logged(from, "Failed to connect to N0NONE"); }, 90000));
  s.wait([] { return false; }, 2000);
  s.type("BOTH 64\r");
  s.until("BOTH 64\r\n");
  s.transparent();
  EXPECT_EQ(s.exchange(pattern(64), 64, 60000), pattern(64));
  EXPECT_EQ(s.until("\r", 60000), "OK 64\r");
  s.leave_transparent();
  s.command("D");
}

}  // namespace
