// The KISS link against a scripted TNC on a fake connection: what goes
// to the TNC besides frames, frames from before the TNC was opened, bytes
// that come one at a time, and the TNC going away.
#include "host/tnc/kiss_link.h"

#include <gtest/gtest.h>

#include "host/line_test_support.h"
#include "host/tnc/ax25/ax25_frame.h"
#include "host/tnc/ax25/kiss_codec.h"
#include "host/tnc/fake_tnc_line.h"
#include "host/tnc/radio_link_test_support.h"

namespace {

namespace ax25 = host::ax25;
namespace kiss = host::kiss;

struct Tnc {
  std::shared_ptr<tnctest::FakeTnc> tnc = std::make_shared<tnctest::FakeTnc>();
  kiss::Decoder decoder;
  std::vector<std::pair<kiss::Command, std::vector<uint8_t>>> got;  // from the link

  void collect() {
    std::vector<uint8_t> sent = tnc->take_sent();
    decoder.feed(sent.data(), sent.size(), [this](const kiss::Received& r) {
      got.emplace_back(r.command, std::vector<uint8_t>(r.data, r.data + r.n));
    });
  }
  // The frames the link sent, decoded, since the last call.
  std::vector<ax25::Frame> frames() {
    collect();
    std::vector<ax25::Frame> out;
    for (auto& [command, data] : got) {
      if (command != kiss::Command::data) continue;
      ax25::Frame f;
      EXPECT_EQ(ax25::frame_decode(data.data(), data.size(), f), ax25::DecodeError::none);
      out.push_back(f);
    }
    got.clear();
    return out;
  }
  void hear(const ax25::Frame& f) {
    std::vector<uint8_t> out;
    kiss::encode_data(0, ax25::frame_encode(f), out);
    tnc->give(out);
  }
};

ax25::Frame frame(const char* from, const char* to, ax25::FrameType type, bool command) {
  ax25::Frame f;
  f.src = *ax25::address_parse(from);
  f.dest = *ax25::address_parse(to);
  f.type = type;
  f.command = command;
  f.pf = type == ax25::FrameType::UA;
  return f;
}

struct Fixture {
  Tnc tnc;
  tnctest::EventLog events;
  host::KissLink link{tnctest::FakeTnc::opener(tnc.tnc), "test:8001", [] {}};
  host::TncSettings settings;

  Fixture() {
    settings.mycall = "N0CALL";
    settings.hbaud = 9600;
    link.set_speed(19200);
    link.configure(settings);
    EXPECT_TRUE(linetest::wait_for([&] {
      link.pending();
      return tnc.tnc->opens == 1;
    }));
    link.pending();
  }
  std::string pump() {
    link.deliver(events, 1 << 20);
    return events.take();
  }
  // Connected to N0BBS, past the time frames are taken as old.
  void connected() {
    std::this_thread::sleep_for(std::chrono::milliseconds(host::KissLink::kStaleMs + 50));
    link.connect("N0BBS", {});
    std::vector<ax25::Frame> sabm = tnc.frames();
    ASSERT_EQ(sabm.size(), 1u);
    ASSERT_EQ(sabm[0].type, ax25::FrameType::SABM);
    tnc.hear(frame("N0BBS", "N0CALL", ax25::FrameType::UA, false));
    std::string got;
    ASSERT_TRUE(linetest::wait_for([&] { return !(got += pump()).empty(); }));
    ASSERT_EQ(got, "heard:N0BBS|N0BBS>N0CALL <UA R F>;connected;");
  }
};

TEST(KissLink, SendsTheChannelParametersAsKissCommandsWhenOpenedAndChanged) {
  Fixture t;
  t.tnc.collect();
  using C = kiss::Command;
  const std::vector<std::pair<C, std::vector<uint8_t>>> defaults = {
      {C::txdelay, {30}}, {C::persist, {63}}, {C::slottime, {10}}};
  EXPECT_EQ(t.tnc.got, defaults);
  EXPECT_EQ(t.tnc.tnc->speed, 19200u);
  t.tnc.got.clear();
  t.settings.txdelay = 12;
  t.link.configure(t.settings);
  t.tnc.collect();
  ASSERT_EQ(t.tnc.got.size(), 3u);
  EXPECT_EQ(t.tnc.got[0], (std::pair<C, std::vector<uint8_t>>{C::txdelay, {12}}));
  t.tnc.got.clear();
  t.settings.paclen = 64;  // no KISS command for that
  t.link.configure(t.settings);
  t.tnc.collect();
  EXPECT_TRUE(t.tnc.got.empty());
}

// A pty keeps what the TNC heard while nobody read it: an old session's
// I frames must not pass for the new one's.
TEST(KissLink, FramesWaitingWhenTheTncIsOpenedAreOld) {
  auto tnc = std::make_shared<tnctest::FakeTnc>();
  host::KissLink link{tnctest::FakeTnc::opener(tnc), "test:8001", [] {}};
  tnctest::EventLog events;
  ax25::Frame ui = frame("N0BBS", "CQ", ax25::FrameType::UI, true);
  ui.info = {'o', 'l', 'd'};
  std::vector<uint8_t> old;
  kiss::encode_data(0, ax25::frame_encode(ui), old);
  ASSERT_TRUE(linetest::wait_for([&] {
    link.pending();
    return tnc->opens == 1;
  }));
  tnc->give(old);
  link.deliver(events, 1 << 20);
  EXPECT_EQ(events.take(), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(host::KissLink::kStaleMs + 50));
  ui.info = {'n', 'e', 'w'};
  std::vector<uint8_t> fresh;
  kiss::encode_data(0, ax25::frame_encode(ui), fresh);
  tnc->give(fresh);
  link.deliver(events, 1 << 20);
  EXPECT_EQ(events.take(), "heard:N0BBS|N0BBS>CQ: new;");
}

// Transparent mode hands bytes over one at a time: they go out gathered,
// not one frame each.
TEST(KissLink, BytesSentOneAtATimeGoOutInOneFrame) {
  Fixture t;
  t.connected();
  for (char c : std::string("hello")) {
    const uint8_t b = static_cast<uint8_t>(c);
    ASSERT_EQ(t.link.send(&b, 1), 1u);
  }
  EXPECT_TRUE(t.tnc.frames().empty());
  t.link.flush();
  std::vector<ax25::Frame> sent = t.tnc.frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, ax25::FrameType::I);
  EXPECT_EQ(std::string(sent[0].info.begin(), sent[0].info.end()), "hello");
}

TEST(KissLink, ALostTncEndsTheSessionSayingSoAndComesBack) {
  Fixture t;
  t.connected();
  t.tnc.collect();
  t.tnc.got.clear();
  {
    std::lock_guard<std::mutex> lock(t.tnc.tnc->mutex);
    t.tnc.tnc->down = true;
  }
  std::string got;
  ASSERT_TRUE(linetest::wait_for([&] { return !(got += t.pump()).empty(); }));
  EXPECT_EQ(got,
            "disconnected:lost the KISS TNC at test:8001 (the TNC went away): the connection to "
            "N0BBS has ended, and what was not yet sent is lost; KAVOT reconnects to the TNC by "
            "itself when it is back;");
  ASSERT_TRUE(linetest::wait_for([&] {
    t.link.pending();
    return t.tnc.tnc->opens == 2;
  }));
  t.link.pending();
  t.tnc.collect();
  EXPECT_EQ(t.tnc.got.size(), 3u) << "the parameters again";
}

}  // namespace
