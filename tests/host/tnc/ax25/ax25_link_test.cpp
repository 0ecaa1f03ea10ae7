// The link state machine path by path, against a scripted peer and a
// fake clock: frames out are read back as their control field in words
// ("I C S0 R0 abc"), events as short words.
#include "host/tnc/ax25/ax25_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ax25_test_frames.h"

using namespace host::ax25;

namespace {

// Takes both what the link sends and what it reports. Received data is kept apart from the events,
// so tests can check the text whole however it was cut into frames.
struct Recorder : LinkOutput, LinkEvents {
  std::vector<Frame> sent;
  std::string data;
  std::vector<std::string> events;
  void send_frame(const Frame& f) override { sent.push_back(f); }
  void link_connected(const Address& peer, bool incoming) override {
    events.push_back("connected " + address_text(peer) + (incoming ? " in" : " out"));
  }
  void link_data(const uint8_t* d, size_t n) override {
    data.append(reinterpret_cast<const char*>(d), n);
  }
  void link_disconnected(DisconnectReason r) override {
    events.push_back(std::string("ended: ") + disconnect_reason_text(r));
  }
};

// Drives one link by hand: peer() and its short forms bring frames in, wait() moves the clock, and
// sent() and events() read and clear what came out. Nothing sleeps, so every time can be checked
// to the millisecond.
class Ax25Link : public ::testing::Test {
 protected:
  // Exact timers by default: no airtime allowance.
  Ax25Link() {
    // With both at zero T1 is the bare 3000 ms, so tests can name exact times.
    params.bit_rate = 0;
    params.txdelay_ms = 0;
    make();
  }

  // Starts over with a new, disconnected link. Tests that change params call this before they
  // connect, and the recorder keeps what it already holds.
  void make() { link = std::make_unique<Link>(addr("N0CALL"), params, rec, rec); }

  Frame from_peer(FrameType t, bool command, bool pf, uint8_t ns = 0, uint8_t nr = 0,
                  const std::string& info = "", const char* src = "N0BBS") {
    return make_frame("N0CALL", src, t, command, pf, ns, nr, info);
  }
  void peer(FrameType t, bool command, bool pf, uint8_t ns = 0, uint8_t nr = 0,
            const std::string& info = "") {
    link->receive(from_peer(t, command, pf, ns, nr, info), now);
  }
  void peer_i(uint8_t ns, uint8_t nr, const std::string& info, bool poll = false) {
    peer(FrameType::I, true, poll, ns, nr, info);
  }
  void peer_rr(uint8_t nr, bool final = false) { peer(FrameType::RR, false, final, 0, nr); }

  // What was sent since the last call, "|" between frames.
  std::string sent() {
    std::string s;
    for (const Frame& f : rec.sent) {
      if (!s.empty()) s += " | ";
      s += frame_control_text(f);
      if (!f.info.empty()) s += " " + std::string(f.info.begin(), f.info.end());
    }
    // Reading clears the list, so each check sees only what happened since the one before. An
    // empty string means that nothing was sent.
    rec.sent.clear();
    return s;
  }
  std::string events() {
    std::string s;
    for (const auto& e : rec.events) s += (s.empty() ? "" : " | ") + e;
    rec.events.clear();
    return s;
  }
  void send(const std::string& s) {
    // The link may take less than it is offered when its queue is full. The tests rely on all of
    // it being taken.
    ASSERT_EQ(link->send(reinterpret_cast<const uint8_t*>(s.data()), s.size(), now), s.size());
  }
  // Moves the clock to the next deadline and runs the timers.
  void wait() {
    // Fails if no timer is running, since then time alone would change nothing.
    auto d = link->next_deadline();
    ASSERT_TRUE(d.has_value());
    now = *d;
    link->tick(now);
  }
  void connect() {
    ASSERT_TRUE(link->connect(addr("N0BBS"), {}, now));
    peer(FrameType::UA, false, true);
    ASSERT_EQ(link->state(), LinkState::connected);
    // Drops the SABM and the connected event, so a test starts with nothing to read and both
    // sequence numbers at 0.
    sent();
    events();
  }

  LinkParams params;
  // Declared before link and so destroyed after it, as the link reports to it.
  Recorder rec;
  std::unique_ptr<Link> link;
  // Not zero, so a time reckoned from zero instead of from now would show.
  int64_t now = 1000;
};

TEST_F(Ax25Link, ConnectsSendsDataAndIsAcknowledged) {
  ASSERT_TRUE(link->connect(addr("N0BBS"), {}, now));
  EXPECT_EQ(sent(), "SABM C P");
  // T1 waits for the answer to the SABM.
  EXPECT_EQ(link->next_deadline(), now + 3000);
  EXPECT_FALSE(link->connect(addr("N0BBS"), {}, now));  // one at a time

  now += 500;
  peer(FrameType::UA, false, false);  // a late answer to an older DISC
  EXPECT_EQ(link->state(), LinkState::connecting);
  peer(FrameType::UA, false, true);
  EXPECT_EQ(events(), "connected N0BBS out");
  EXPECT_EQ(link->next_deadline(), now + params.check_ms);  // only T3 runs

  send("hello");
  EXPECT_EQ(sent(), "I C S0 R0 hello");
  // Counted in octets, not frames, and they stay pending until acknowledged.
  EXPECT_EQ(link->tx_pending(), 5u);
  // Unacknowledged data puts T1 in the place of T3. The acknowledgement below turns that round
  // again.
  EXPECT_EQ(link->next_deadline(), now + 3000);
  now += 800;
  peer_rr(1);
  EXPECT_EQ(link->tx_pending(), 0u);
  EXPECT_EQ(link->next_deadline(), now + params.check_ms);
  EXPECT_EQ(sent(), "");
}

TEST_F(Ax25Link, DmToTheSabmMeansBusy) {
  link->connect(addr("N0BBS"), {}, now);
  sent();
  // The same DM on a connected link means that the link is lost.
  peer(FrameType::DM, false, true);
  EXPECT_EQ(events(), "ended: busy");
  EXPECT_EQ(link->state(), LinkState::disconnected);
  EXPECT_FALSE(link->next_deadline().has_value());
}

TEST_F(Ax25Link, GivesUpAfterRetryRetries) {
  params.retry = 3;
  make();
  link->connect(addr("N0BBS"), {}, now);
  std::vector<int64_t> sabm_at = {now};
  sent();
  while (link->state() == LinkState::connecting) {
    wait();
    // The last wait sends no SABM but ends the attempt, so its time is not added.
    if (sent() == "SABM C P") sabm_at.push_back(now);
  }
  // The first SABM and three retries, 3000 ms apart. The fourth also gets its full T1, so the end
  // comes at 13000.
  EXPECT_EQ(sabm_at, (std::vector<int64_t>{1000, 4000, 7000, 10000}));
  EXPECT_EQ(now, 13000);
  EXPECT_EQ(events(), "ended: retry count exceeded");
  EXPECT_FALSE(link->next_deadline().has_value());
}

TEST_F(Ax25Link, T1AllowsForDigipeatersAndAirtime) {
  link->connect(addr("N0BBS"), {addr("DIGI1"), addr("DIGI2")}, now);
  // Two digipeaters make three hops out and, with the way back, 2 * 2 + 1 = 5 times the plain
  // wait.
  EXPECT_EQ(link->next_deadline(), now + 5 * 3000);  // there and back through two

  params.bit_rate = 1200;
  params.txdelay_ms = 300;
  make();
  link->connect(addr("N0BBS"), {}, now);
  // 15 octets of SABM plus flags and FCS: about 130 ms at 1200 bit/s.
  int64_t t1 = *link->next_deadline() - now;
  // 19 octets are 152 bits, about 126 ms at 1200 bit/s, so T1 must lie between 3426 and 3450 ms.
  EXPECT_GE(t1, 3000 + 300 + 19 * 8 * 1000 / 1200);
  EXPECT_LE(t1, 3000 + 300 + 150);

  // Frames queued behind each other push T1 out by their airtime.
  peer(FrameType::UA, false, true);
  send(std::string(512, 'x'));  // four frames of 128
  t1 = *link->next_deadline() - now;
  // Four blocks of data alone take 3413 ms, so T1 is at least 6713. Only a lower bound is checked,
  // as the headers add some more.
  EXPECT_GE(t1, 3000 + 300 + 4 * 128 * 8 * 1000 / 1200);
}

TEST_F(Ax25Link, DisconnectWhileConnectingStopsTheSabmsAtOnce) {
  link->connect(addr("N0BBS"), {}, now);
  wait();
  EXPECT_EQ(sent(), "SABM C P | SABM C P");
  link->disconnect(now);
  // There is no connection to take down yet, so the end is reported without a DISC and without
  // waiting for the peer.
  EXPECT_EQ(events(), "ended: disconnected");
  EXPECT_FALSE(link->next_deadline().has_value());
  // Far beyond any T1: no forgotten timer may send another SABM.
  link->tick(now + 100000);
  EXPECT_EQ(sent(), "");
  // The station answers the SABM we had sent: we take it down again.
  peer(FrameType::UA, false, true);
  EXPECT_EQ(sent(), "DISC C");
  EXPECT_EQ(events(), "");
}

TEST_F(Ax25Link, KeepsAtMostMaxframeFramesOutstanding) {
  params.maxframe = 2;
  params.paclen = 4;
  make();
  connect();
  send("abcdefghij");
  // Ten octets make three frames, but the window of two holds back the third until frame 0 is
  // acknowledged.
  EXPECT_EQ(sent(), "I C S0 R0 abcd | I C S1 R0 efgh");
  peer_rr(1);
  EXPECT_EQ(sent(), "I C S2 R0 ij");
  peer_rr(3);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(link->tx_pending(), 0u);
  // Acknowledged octets free their room in the queue, so all of it is available again.
  EXPECT_EQ(link->tx_room(), params.send_queue_max);
}

TEST_F(Ax25Link, SendsAgainFromTheNrOfARej) {
  params.paclen = 1;
  make();
  connect();
  send("abc");
  EXPECT_EQ(sent(), "I C S0 R0 a | I C S1 R0 b | I C S2 R0 c");
  // N(R) 1 acknowledges frame 0 and asks for everything from frame 1 on, so a is not sent again.
  peer(FrameType::REJ, false, false, 0, 1);
  EXPECT_EQ(sent(), "I C S1 R0 b | I C S2 R0 c");
  peer_rr(3);
  EXPECT_EQ(link->tx_pending(), 0u);
  EXPECT_EQ(link->stats().i_resent, 2u);
}

TEST_F(Ax25Link, T1PollsThePeerAndResendsWhatItMissed) {
  connect();
  send("a");
  sent();
  wait();
  // After T1 the link asks what the peer has rather than sending the data again, since perhaps
  // only the acknowledgement was lost.
  EXPECT_EQ(sent(), "RR C P R0");
  EXPECT_EQ(link->state(), LinkState::timer_recovery);
  send("b");  // queued: no new frames until the poll is answered
  EXPECT_EQ(sent(), "");
  // The final bit marks this as the answer to the poll. N(R) 0 says that a never arrived, so it
  // goes out again, followed by the b that had to wait.
  peer_rr(0, true);
  EXPECT_EQ(link->state(), LinkState::connected);
  EXPECT_EQ(sent(), "I C S0 R0 a | I C S1 R0 b");
  peer_rr(2);
  EXPECT_EQ(link->tx_pending(), 0u);
}

TEST_F(Ax25Link, UnansweredPollsEndTheLinkAfterRetry) {
  params.retry = 2;
  make();
  connect();
  send("a");
  sent();
  wait();
  wait();
  EXPECT_EQ(sent(), "RR C P R0 | RR C P R0");
  // Both polls went unanswered and retry is 2, so this T1 ends the link. The DM tells the peer,
  // and the unacknowledged data is dropped.
  wait();
  EXPECT_EQ(sent(), "DM R");
  EXPECT_EQ(events(), "ended: retry count exceeded");
  EXPECT_EQ(link->tx_pending(), 0u);
}

TEST_F(Ax25Link, TakesEachFrameOnceInOrderAndRejectsAGapOnce) {
  connect();
  peer_i(0, 0, "a");
  EXPECT_EQ(rec.data, "a");
  EXPECT_EQ(sent(), "");  // acknowledged after T2
  EXPECT_EQ(link->next_deadline(), now + params.resptime_ms);

  peer_i(0, 0, "a");  // a repeat
  // Frame 1 is expected, so a second frame 0 is dropped and answered with a REJ for 1.
  EXPECT_EQ(sent(), "REJ R R1");
  peer_i(2, 0, "c");  // a gap, already asked for
  EXPECT_EQ(sent(), "");
  // Closes the gap. The c that came early was not kept, so the peer has to send it again.
  peer_i(1, 0, "b");
  EXPECT_EQ(rec.data, "ab");
  wait();
  EXPECT_EQ(sent(), "RR R R2");
  peer_i(2, 0, "c", true);  // a poll is answered at once
  EXPECT_EQ(sent(), "RR R F R3");
  EXPECT_EQ(rec.data, "abc");
  peer_i(4, 0, "e");  // a new gap: asked for again
  EXPECT_EQ(sent(), "REJ R R3");
  // The repeated a, the early c and the e.
  EXPECT_EQ(link->stats().i_dropped, 3u);
}

TEST_F(Ax25Link, OwnFramesWaitForTheBurstsEndAndCarryItsAcknowledgement) {
  connect();
  peer_i(0, 0, "ping");
  send("pong");
  EXPECT_EQ(sent(), "");  // the peer may still be sending
  now += 100;
  peer_i(1, 0, "ping");
  // Each further frame of the burst starts T2 afresh.
  EXPECT_EQ(link->next_deadline(), now + params.resptime_ms);
  wait();
  // R2 acknowledges both pings.
  EXPECT_EQ(sent(), "I C S0 R2 pong");  // no RR of its own
  peer_rr(1);
  EXPECT_EQ(link->next_deadline(), now + params.check_ms);

  // At 1200 bit/s T2 outlasts the airtime of the next frame of a burst.
  params.bit_rate = 1200;
  link->set_params(params);
  peer_i(2, 1, std::string(128, 'x'));
  // 128 octets take 853 ms at 1200 bit/s. A shorter T2 would answer into the peer's next frame.
  EXPECT_GE(*link->next_deadline() - now, 128 * 8 * 1000 / 1200);
  // A frame of 256 would need 2 s: the answer must still beat FRACK.
  peer_i(3, 1, std::string(256, 'x'));
  // The wait is capped at half of FRACK, or the peer's T1 would run out before the answer came.
  EXPECT_EQ(*link->next_deadline() - now, params.frack_ms / 2);
}

TEST_F(Ax25Link, WaitsWhileThePeerIsBusy) {
  connect();
  peer(FrameType::RNR, false, false);
  send("x");
  EXPECT_EQ(sent(), "");
  wait();  // T1: is it still busy?
  EXPECT_EQ(sent(), "RR C P R0");
  peer(FrameType::RNR, false, true);
  // The poll is answered, so timer recovery is over, but RNR still forbids sending x. T1 keeps
  // asking until an RR comes, as a lost RR would otherwise stall the link for good.
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(link->state(), LinkState::connected);
  wait();
  EXPECT_EQ(sent(), "RR C P R0");
  peer_rr(0, true);
  EXPECT_EQ(sent(), "I C S0 R0 x");
}

TEST_F(Ax25Link, HoldSendsRnrDropsFramesAndAsksForThemAfter) {
  connect();
  link->hold(true, now);
  EXPECT_EQ(sent(), "RNR R R0");
  peer_i(0, 0, "a", true);
  // A poll must be answered even while held. R0 shows that the frame was not taken.
  EXPECT_EQ(sent(), "RNR R F R0");
  EXPECT_EQ(rec.data, "");
  link->hold(false, now);
  // A frame was dropped during the hold, so the release asks for it by number and the peer need
  // not wait for its own T1.
  EXPECT_EQ(sent(), "REJ R R0");
  peer_i(0, 0, "a");
  EXPECT_EQ(rec.data, "a");
}

TEST_F(Ax25Link, AHoldOutlastsTheLink) {
  link->hold(true, now);
  link->connect(addr("N0BBS"), {}, now);
  peer(FrameType::UA, false, true);
  // The hold was set before there was a link, so the peer is told as soon as the connection
  // stands.
  EXPECT_EQ(sent(), "SABM C P | RNR R R0");
  peer_i(0, 0, "a");
  EXPECT_EQ(rec.data, "");
  link->hold(false, now);
  EXPECT_EQ(sent(), "REJ R R0");
}

TEST_F(Ax25Link, EndsOnTheFramesThatEndALink) {
  struct Case {
    FrameType type;
    bool command;
    const char* answer;
    const char* event;
  };
  const Case cases[] = {
      {FrameType::DISC, true, "UA R F", "ended: disconnected by the other station"},
      {FrameType::DM, false, "", "ended: link lost (the other station has no connection)"},
      {FrameType::FRMR, false, "DISC C", "ended: frame reject (protocol error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(frame_type_name(c.type));
    // The same link is used for all cases, so this also shows that a link can connect again after
    // each kind of end.
    connect();
    send("unsent");
    sent();
    peer(c.type, c.command, true);
    EXPECT_EQ(sent(), c.answer);
    EXPECT_EQ(events(), c.event);
    EXPECT_EQ(link->state(), LinkState::disconnected);
    // Data the peer never acknowledged is discarded with the link.
    EXPECT_EQ(link->tx_pending(), 0u);
    EXPECT_FALSE(link->next_deadline().has_value());
  }
}

TEST_F(Ax25Link, PollsAnIdleLinkAfterT3) {
  connect();
  wait();
  EXPECT_EQ(sent(), "RR C P R0");
  EXPECT_EQ(link->state(), LinkState::timer_recovery);
  peer_rr(0, true);
  EXPECT_EQ(link->state(), LinkState::connected);
  EXPECT_EQ(link->next_deadline(), now + params.check_ms);
  // Traffic from the peer keeps T3 from running out.
  now += params.check_ms - 1;
  peer(FrameType::RR, true, false);
  EXPECT_EQ(link->next_deadline(), now + params.check_ms);
}

TEST_F(Ax25Link, DisconnectSendsWhatIsQueuedFirst) {
  params.paclen = 2;
  params.maxframe = 1;
  make();
  connect();
  send("abcd");
  EXPECT_EQ(sent(), "I C S0 R0 ab");
  link->disconnect(now);
  // No new data is taken once the end has been asked for. What is already queued still goes out.
  EXPECT_EQ(link->tx_room(), 0u);
  peer_rr(1);
  EXPECT_EQ(sent(), "I C S1 R0 cd");
  peer_rr(2);
  // Sent only after the last frame is acknowledged, since a DISC ahead of it could cut off data.
  EXPECT_EQ(sent(), "DISC C P");
  peer(FrameType::UA, false, true);
  EXPECT_EQ(events(), "ended: disconnected");

  // A busy peer that has taken everything does not hold up the DISC.
  connect();
  send("ab");
  sent();
  link->disconnect(now);
  // RNR with N(R) 1 acknowledges the only frame, as ab fits one block of 2, so nothing is left to
  // wait for.
  peer(FrameType::RNR, false, false, 0, 1);
  EXPECT_EQ(sent(), "DISC C P");
  peer(FrameType::UA, false, true);
  EXPECT_EQ(events(), "ended: disconnected");

  // Asked twice: DISC at once, the rest dropped.
  connect();
  send("abcd");
  sent();
  link->disconnect(now);
  link->disconnect(now);
  EXPECT_EQ(sent(), "DISC C P");
  // T1 also guards the DISC, which is repeated until it is answered.
  wait();
  EXPECT_EQ(sent(), "DISC C P");
  // A DM says that the peer has no link any more, which ends ours as well as a UA would.
  peer(FrameType::DM, false, true);
  EXPECT_EQ(events(), "ended: disconnected");
}

TEST_F(Ax25Link, AnswersCallsAsConokSays) {
  Frame sabm = from_peer(FrameType::SABM, true, true);
  sabm.digis = {addr("DIGI1", true), addr("DIGI2", true)};
  link->receive(sabm, now);
  ASSERT_EQ(rec.sent.size(), 1u);
  // The answer goes back through the same digipeaters in reverse order, with none of them marked
  // as having repeated it.
  EXPECT_EQ(frame_path_text(rec.sent[0]), "N0CALL>N0BBS,DIGI2,DIGI1");
  // Incoming calls are refused until set_accept_incoming() allows them.
  EXPECT_EQ(sent(), "DM R F");

  link->receive(from_peer(FrameType::SABME, true, true), now);
  EXPECT_EQ(sent(), "DM R F");  // a 2.2 station then falls back to SABM

  link->set_accept_incoming(true);
  link->receive(sabm, now);
  EXPECT_EQ(sent(), "UA R F");
  EXPECT_EQ(events(), "connected N0BBS in");
  EXPECT_EQ(link->path(), (std::vector<Address>{addr("DIGI2"), addr("DIGI1")}));

  // Someone else while we are connected: busy.
  link->receive(from_peer(FrameType::SABM, true, true, 0, 0, "", "N1XYZ"), now);
  // The refusal must go to the caller, not to the station we are connected to.
  ASSERT_EQ(rec.sent.size(), 1u);
  EXPECT_EQ(address_text(rec.sent[0].dest), "N1XYZ");
  EXPECT_EQ(sent(), "DM R F");
  EXPECT_EQ(link->state(), LinkState::connected);
}

TEST_F(Ax25Link, AnswersFramesOfAVanishedLinkWithDm) {
  peer_i(3, 2, "stale", true);
  // The poll comes from a peer that believes the link still stands. The DM lets it end its side.
  EXPECT_EQ(sent(), "DM R F");
  peer(FrameType::DISC, true, true);
  EXPECT_EQ(sent(), "DM R F");
  peer(FrameType::UI, true, false, 0, 0, "beacon");
  peer(FrameType::RR, false, true);
  // Neither a UI frame nor a response gets an answer when there is no link.
  EXPECT_EQ(sent(), "");
}

TEST_F(Ax25Link, IgnoresAnNrOutsideTheWindow) {
  connect();
  send("a");
  sent();
  // Only frame 0 is outstanding, so N(R) may be 0 or 1. Taking 5 as valid would throw away data
  // the peer never got.
  peer_rr(5);  // nothing we sent
  EXPECT_EQ(link->tx_pending(), 1u);
  EXPECT_EQ(link->state(), LinkState::connected);
  peer_rr(1);
  EXPECT_EQ(link->tx_pending(), 0u);
}

}  // namespace
