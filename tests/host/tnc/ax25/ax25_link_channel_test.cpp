// Two links talk over a simulated half-duplex 1200 bit/s channel that
// loses frames: 10 kB each way must arrive whole, once and in order,
// whatever is lost, and the link must end cleanly afterwards. Every frame
// goes through the frame and KISS codecs on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/tnc/ax25/ax25_link.h"
#include "host/tnc/ax25/kiss_codec.h"

using namespace host::ax25;

namespace {

struct Channel;

struct Station : LinkOutput, LinkEvents {
  Station(Channel& ch, int id) : ch(ch), id(id) {}
  void send_frame(const Frame& f) override;
  void link_connected(const Address&, bool) override { ++connects; }
  void link_data(const uint8_t* d, size_t n) override {
    received.append(reinterpret_cast<const char*>(d), n);
  }
  void link_disconnected(DisconnectReason r) override {
    ended = r;
    ++disconnects;
  }

  Channel& ch;
  int id;
  std::string received;
  int connects = 0;
  int disconnects = 0;
  DisconnectReason ended = DisconnectReason::local;
  host::kiss::Decoder kiss;
};

struct InFlight {
  int64_t at;
  int to;
  std::vector<uint8_t> kiss;
};

struct Channel {
  int64_t now = 0;
  int loss_percent = 0;
  uint32_t seed = 1;
  int64_t busy_until = 0;  // one channel: a station waits while the other sends
  std::deque<InFlight> air;
  uint64_t sent = 0;
  uint64_t lost = 0;

  uint32_t random() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  }

  void transmit(int from, const Frame& f) {
    std::vector<uint8_t> bytes = frame_encode(f);
    ++sent;
    // The TNCs share one channel and never collide: a frame waits for the
    // channel, then TXDELAY, then its bits at 1200 bit/s.
    int64_t start = std::max(now, busy_until);
    if (start == now) start += 300;
    busy_until = start + static_cast<int64_t>(bytes.size() + 4) * 8 * 1000 / 1200;
    if (static_cast<int>(random() % 100) < loss_percent) {
      ++lost;
      return;
    }
    InFlight fl{busy_until, 1 - from, {}};
    host::kiss::encode_data(0, bytes, fl.kiss);
    auto pos = std::upper_bound(air.begin(), air.end(), fl.at,
                                [](int64_t at, const InFlight& x) { return at < x.at; });
    air.insert(pos, std::move(fl));
  }
};

void Station::send_frame(const Frame& f) { ch.transmit(id, f); }

std::string pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

struct Outcome {
  bool a_got_all;
  bool b_got_all;
  int64_t end_ms;
};

class Ax25LinkChannel : public ::testing::TestWithParam<std::pair<int, uint32_t>> {};

TEST_P(Ax25LinkChannel, CarriesTenKilobytesEachWayWhateverIsLost) {
  Channel ch;
  ch.loss_percent = GetParam().first;
  ch.seed = GetParam().second;
  Station sa(ch, 0), sb(ch, 1);
  LinkParams p;
  p.retry = 20;  // a deaf channel for a while must not end the test's link
  Link a(*address_parse("N0CALL"), p, sa, sa);
  Link b(*address_parse("N0BBS"), p, sb, sb);
  b.set_accept_incoming(true);
  Link* links[2] = {&a, &b};
  Station* stations[2] = {&sa, &sb};

  const std::string to_b = pattern(10240, 7);
  const std::string to_a = pattern(10240, 11);
  size_t a_sent = 0, b_sent = 0;
  bool disconnect_asked = false;
  // b holds its receiver now and then, as a terminal with a full buffer.
  size_t next_hold_at = 3000;
  int64_t release_at = -1;

  ASSERT_TRUE(a.connect(*address_parse("N0BBS"), {}, ch.now));
  const int64_t limit = 3'600'000;
  while (ch.now < limit) {
    if (a.state() == LinkState::connected || a.state() == LinkState::timer_recovery)
      a_sent += a.send(reinterpret_cast<const uint8_t*>(to_b.data()) + a_sent, to_b.size() - a_sent,
                       ch.now);
    if (b.state() == LinkState::connected || b.state() == LinkState::timer_recovery)
      b_sent += b.send(reinterpret_cast<const uint8_t*>(to_a.data()) + b_sent, to_a.size() - b_sent,
                       ch.now);
    if (!disconnect_asked && a_sent == to_b.size() && sa.received.size() == to_a.size()) {
      a.disconnect(ch.now);
      disconnect_asked = true;
    }
    if (sb.received.size() >= next_hold_at && release_at < 0) {
      b.hold(true, ch.now);
      release_at = ch.now + 4000;
      next_hold_at += 3000;
    }
    if (disconnect_asked && a.state() == LinkState::disconnected &&
        b.state() == LinkState::disconnected)
      break;

    int64_t next = limit;
    if (!ch.air.empty()) next = std::min(next, ch.air.front().at);
    for (Link* l : links)
      if (auto d = l->next_deadline()) next = std::min(next, *d);
    if (release_at >= 0) next = std::min(next, release_at);
    ASSERT_GE(next, ch.now) << "a deadline in the past";
    ch.now = next;

    while (!ch.air.empty() && ch.air.front().at <= ch.now) {
      InFlight fl = std::move(ch.air.front());
      ch.air.pop_front();
      stations[fl.to]->kiss.feed(
          fl.kiss.data(), fl.kiss.size(), [&](const host::kiss::Received& r) {
            Frame f;
            ASSERT_EQ(frame_decode(r.data, r.n, f), DecodeError::none);
            if (frame_is_for(f, fl.to == 0 ? *address_parse("N0CALL") : *address_parse("N0BBS")))
              links[fl.to]->receive(f, ch.now);
          });
    }
    if (release_at >= 0 && ch.now >= release_at) {
      b.hold(false, ch.now);
      release_at = -1;
    }
    for (Link* l : links) l->tick(ch.now);
  }

  EXPECT_LT(ch.now, limit) << "the transfer never finished";
  EXPECT_TRUE(sb.received == to_b) << "b got " << sb.received.size() << " octets";
  EXPECT_TRUE(sa.received == to_a) << "a got " << sa.received.size() << " octets";
  EXPECT_EQ(sa.connects, 1);
  EXPECT_EQ(sb.connects, 1);
  EXPECT_EQ(sa.disconnects, 1);
  EXPECT_EQ(sb.disconnects, 1);
  EXPECT_EQ(sa.ended, DisconnectReason::local);
  // b ends by a's DISC, or by its own polls once a is gone (a lost UA).
  EXPECT_TRUE(sb.ended == DisconnectReason::peer_disc ||
              sb.ended == DisconnectReason::retry_exceeded);
  RecordProperty("air_ms", std::to_string(ch.now));
  RecordProperty("frames_lost", std::to_string(ch.lost) + "/" + std::to_string(ch.sent));
}

INSTANTIATE_TEST_SUITE_P(LossRates, Ax25LinkChannel,
                         ::testing::Values(std::pair{0, 1u}, std::pair{5, 2u}, std::pair{10, 3u},
                                           std::pair{20, 4u}, std::pair{20, 5u}, std::pair{30, 6u}),
                         [](const auto& info) {
                           return "loss" + std::to_string(info.param.first) + "_seed" +
                                  std::to_string(info.param.second);
                         });

}  // namespace
