// The AGW link against a scripted server on a fake connection: the
// order the server needs (register, connect, blocks, Y before d), the
// connect given up while the server goes on, and the server going away.
#include "host/tnc/agw_link.h"

#include <gtest/gtest.h>

#include "host/line_test_support.h"
#include "host/tnc/agw_codec.h"
#include "host/tnc/ax25/ax25_frame.h"
#include "host/tnc/fake_tnc_line.h"
#include "host/tnc/radio_link_test_support.h"

namespace {

using host::agw::Frame;

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Plays the server's side of the link. What the link writes is decoded into frames, and say()
// encodes an answer onto the fake line. frames only grows until a test clears it, so tests clear
// it between steps.
struct Server {
  std::shared_ptr<tnctest::FakeTnc> tnc = std::make_shared<tnctest::FakeTnc>();
  host::agw::Decoder decoder;
  std::vector<Frame> frames;  // from the link, not yet looked at

  void say(char kind, const std::string& from, const std::string& to, const std::string& data) {
    Frame f;
    f.kind = kind;
    f.from = from;
    f.to = to;
    f.data = bytes(data);
    std::vector<uint8_t> out;
    host::agw::encode(f, out);
    tnc->give(out);
  }
  // The count goes into the first of four octets and the other three stay zero, so it must be
  // below 256.
  void answer_y(uint32_t count) {
    say('Y', "N0CALL", "N0BBS", std::string{static_cast<char>(count), 0, 0, 0});
  }
  void collect() {
    std::vector<uint8_t> sent = tnc->take_sent();
    // The decoder lives as long as the server, so a frame that is only half written at this moment
    // is completed by a later call.
    decoder.feed(sent.data(), sent.size());
    while (std::optional<Frame> f = decoder.next()) frames.push_back(*f);
  }
  // The kinds sent since the last call, e.g. "XkC".
  std::string kinds() {
    // Collecting does not empty frames, so the string holds every kind since frames was last
    // cleared. sent() can therefore call this again and again while it waits.
    collect();
    std::string k;
    for (const Frame& f : frames) k += f.kind;
    return k;
  }
};

struct Fixture {
  Server server;
  tnctest::EventLog events;
  // Members are built in the order they are declared, so server has to stay above link, whose
  // opener takes server.tnc. The name given here comes back in the text for a lost server.
  host::AgwLink link{tnctest::FakeTnc::opener(server.tnc), "test:8000", [] {}};

  Fixture() {
    host::TncSettings s;
    s.mycall = "N0CALL";
    // With 100, the 250 octets of the first test go out as 100, 100 and 50.
    s.paclen = 100;
    link.configure(s);
    // The link registers its call and turns on raw frames by itself after opening. Waiting for
    // both, then clearing them, lets each test compare only the frames it caused.
    EXPECT_TRUE(linetest::wait_for([&] {
      link.pending();
      return server.kinds().find("Xk") != std::string::npos;
    }));
    server.frames.clear();
  }
  std::string pump() {
    // The limit is far above what a test queues, so one call brings all that is waiting. Each
    // event ends in a semicolon, and an empty string means the user was told nothing.
    link.deliver(events, 1 << 20);
    return events.take();
  }
  // Waits until the link has sent frames whose kinds read `want`.
  bool sent(const std::string& want) {
    // Stops as soon as enough frames are there, right or wrong. The comparison below then covers
    // the whole string, so an extra or misplaced frame fails too.
    const bool ok = linetest::wait_for([&] {
      link.pending();
      return server.kinds().size() >= want.size();
    }, 3000);
    const std::string got = server.kinds();
    EXPECT_EQ(got, want);
    return ok && got == want;
  }
  // Calls `call`, then gives up with D while the server still tries.
  void give_up_calling(const std::string& call) {
    link.connect(call, {});
    ASSERT_TRUE(sent("C"));
    server.frames.clear();
    link.disconnect();
    ASSERT_TRUE(sent("d"));
    server.frames.clear();
  }
  void connected_to_bbs() {
    link.connect("N0BBS", {});
    // In a helper a failed ASSERT leaves only the helper. The test itself goes on with the failure
    // recorded.
    ASSERT_TRUE(sent("C"));
    server.frames.clear();
    server.say('C', "N0BBS", "N0CALL", "*** CONNECTED With Station N0BBS\r");
    ASSERT_EQ(pump(), "connected;");
  }
};

TEST(AgwLink, SendsBlocksOfPaclenAndDrainsWithYBeforeDisconnecting) {
  Fixture t;
  t.connected_to_bbs();
  std::string data(250, 'x');
  ASSERT_EQ(t.link.send(bytes(data).data(), data.size()), 250u);
  t.link.flush();
  // Three blocks, then a Y that asks how many frames the server still has to send.
  ASSERT_TRUE(t.sent("DDDY"));
  EXPECT_EQ(t.server.frames[0].data.size(), 100u);
  EXPECT_EQ(t.server.frames[2].data.size(), 50u);
  EXPECT_EQ(t.server.frames[0].to, "N0BBS");
  EXPECT_EQ(t.server.frames[0].pid, 0xF0);
  t.server.frames.clear();

  t.server.say('D', "N0BBS", "N0CALL", "hello");
  EXPECT_EQ(t.pump(), "data:hello;");

  // D: no d while the server still has frames to send.
  t.link.disconnect();
  // The Y sent after the flush is still unanswered. Two frames left means the link has to ask
  // again, and only a count of 0 lets the d go out.
  t.server.answer_y(2);
  ASSERT_TRUE(t.sent("Y"));  // asked again after a while
  t.server.frames.clear();
  t.server.answer_y(0);
  ASSERT_TRUE(t.sent("d"));
  EXPECT_EQ(t.server.frames[0].to, "N0BBS");
  EXPECT_EQ(t.pump(), "");
}

TEST(AgwLink, AConnectGivenUpLeavesNoTraceForTheNext) {
  Fixture t;
  t.give_up_calling("N0NONE");
  t.link.connect("N0BBS", {"N0DIG"});
  // A path turns the request from C into v, with the digipeaters in its data.
  ASSERT_TRUE(t.sent("v"));
  EXPECT_EQ(t.server.frames[0].data, (host::agw::encode_via({"N0DIG"})));
  t.server.frames.clear();
  // The server went on calling N0NONE, and gives up much later.
  t.server.say('d', "N0NONE", "N0CALL", "*** DISCONNECTED RETRYOUT With N0NONE\r");
  EXPECT_EQ(t.pump(), "");
  t.server.say('C', "N0BBS", "N0CALL", "*** CONNECTED With Station N0BBS\r");
  EXPECT_EQ(t.pump(), "connected;");
}

TEST(AgwLink, ALateAnswerToAConnectGivenUpIsHungUp) {
  Fixture t;
  t.give_up_calling("N0BBS");
  // The user has already given up, so the connection is not reported. The link sends a second d to
  // take it down.
  t.server.say('C', "N0BBS", "N0CALL", "*** CONNECTED With Station N0BBS\r");
  EXPECT_EQ(t.pump(), "");
  ASSERT_TRUE(t.sent("d"));
}

TEST(AgwLink, CallingAgainTakesUpTheAttemptStillRunning) {
  Fixture t;
  t.give_up_calling("N0BBS");
  // The server is still calling the same station, so its next C answers this connect.
  t.link.connect("N0BBS", {});
  t.server.say('C', "N0BBS", "N0CALL", "*** CONNECTED With Station N0BBS\r");
  EXPECT_EQ(t.pump(), "connected;");
  EXPECT_EQ(t.server.kinds(), "") << "no second C while the first is being tried";
}

TEST(AgwLink, TellsBusyFromRetryCountExceeded) {
  Fixture t;
  t.link.connect("N0BBS", {});
  // Both refusals arrive as d and only the text tells them apart: with RETRYOUT the station never
  // answered, without it the call counts as busy.
  t.server.say('d', "N0BBS", "N0CALL", "*** DISCONNECTED From Station N0BBS\r");
  EXPECT_EQ(t.pump(), "disconnected:N0BBS busy;");
  t.link.connect("N0BBS", {});
  t.server.say('d', "N0BBS", "N0CALL", "*** DISCONNECTED RETRYOUT With N0BBS\r");
  EXPECT_EQ(t.pump(), "disconnected:retry count exceeded;");
}

TEST(AgwLink, TakesCallsOnlyWithConok) {
  Fixture t;
  // Nobody asked for this connection and the fixture has not set conok, so the link hangs up
  // without an event.
  t.server.say('C', "N0XYZ", "N0CALL", "*** CONNECTED To Station N0XYZ\r");
  EXPECT_EQ(t.pump(), "");
  ASSERT_TRUE(t.sent("d"));
  t.server.frames.clear();

  host::TncSettings s;
  s.mycall = "N0CALL";
  s.conok = true;
  t.link.configure(s);
  t.server.say('C', "N0XYZ", "N0CALL", "*** CONNECTED To Station N0XYZ\r");
  EXPECT_EQ(t.pump(), "incoming:N0XYZ;");
}

TEST(AgwLink, ALostServerEndsTheSessionAndIsReconnected) {
  Fixture t;
  t.connected_to_bbs();
  {
    std::lock_guard<std::mutex> lock(t.server.tnc->mutex);
    t.server.tnc->down = true;
  }
  std::string got;
  // Events are gathered over the tries, since the loss shows up only some time after the flag is
  // set.
  ASSERT_TRUE(linetest::wait_for([&] { return !(got += t.pump()).empty(); }));
  EXPECT_NE(got.find("disconnected:lost the AGW server at test:8000 (the TNC went away)"),
            std::string::npos)
      << got;
  // Opened again, the call is registered again.
  ASSERT_TRUE(linetest::wait_for([&] {
    t.link.pending();
    return t.server.kinds().find('X') != std::string::npos;
  }));
  // One open by the fixture and one after the loss.
  EXPECT_EQ(t.server.tnc->opens, 2);
}

TEST(AgwLink, RawFramesHeardGoToTheMonitor) {
  Fixture t;
  host::ax25::Frame ui;
  ui.dest = *host::ax25::address_parse("CQ");
  ui.src = *host::ax25::address_parse("N0BBS-1");
  ui.type = host::ax25::FrameType::UI;
  ui.info = bytes("hi\rthere\x1b[2J\r");
  // The data of a K frame has one octet ahead of the AX.25 frame.
  std::string raw(1, '\0');
  for (uint8_t b : host::ax25::frame_encode(ui)) raw.push_back(static_cast<char>(b));
  t.server.say('K', "N0BBS-1", "CQ", raw);
  // Control characters are shown in caret form, so a heard ESC [2J cannot clear the user's screen.
  // The final CR is dropped.
  EXPECT_EQ(t.pump(), "heard:N0BBS-1|N0BBS-1>CQ: hi^Mthere^[[2J;");
  t.server.say('K', "N0BBS", "CQ", std::string("\0\x01", 2));  // too short: dropped
  EXPECT_EQ(t.pump(), "");
}

TEST(AgwCodec, FramesSplitAnywhereDecodeWhole) {
  Frame f;
  f.kind = 'D';
  f.pid = 0xF0;
  f.from = "N0BBS-15";
  f.to = "N0CALL";
  // The length is given because the data starts with a NUL, which would otherwise end the string.
  f.data = bytes(std::string("\0\xff\r", 3));
  std::vector<uint8_t> out;
  host::agw::encode(f, out);
  host::agw::encode(f, out);
  // Each frame is a header of 36 octets plus 3 of data, 78 for both.
  ASSERT_EQ(out.size(), 2 * (36 + 3u));
  EXPECT_EQ(out[28], 3);  // the length, little-endian
  host::agw::Decoder d;
  std::vector<Frame> got;
  // One octet at a time puts a split at every possible place, also between the two frames.
  for (uint8_t b : out) {
    d.feed(&b, 1);
    while (std::optional<Frame> g = d.next()) got.push_back(*g);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].from, "N0BBS-15");
  EXPECT_EQ(got[1].to, "N0CALL");
  EXPECT_EQ(got[1].data, f.data);
  // A length no AGW frame has: the stream is out of step.
  std::vector<uint8_t> bad(36, 0);
  // The length sits in octets 28 to 31, so this is its highest octet and makes the length
  // 0x7F000000.
  bad[31] = 0x7F;
  // Feeding only stores the octets. The length is judged in next(), and from then on the decoder
  // refuses all input.
  EXPECT_TRUE(d.feed(bad.data(), bad.size()));
  EXPECT_FALSE(d.next());
  EXPECT_FALSE(d.feed(bad.data(), 1));
}

}  // namespace
