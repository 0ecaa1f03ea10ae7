/*
 * Drives the KISS decoder, the AX.25 frame codec and the AX.25 link with arbitrary bytes, and
 * aborts as soon as a property fails, which the fuzzer records as a crash. The first two targets
 * are round trips: what was decoded is encoded, decoded again and compared. The link target reads
 * its input as a script of operations on one Link under a simulated clock, with a Sink taking its
 * frames and events, and tests the link's state after each step.
 */
#include "ax25_fuzz_targets.h"

#include <cstdlib>
#include <vector>

#include "host/tnc/ax25/ax25_frame.h"
#include "host/tnc/ax25/ax25_link.h"
#include "host/tnc/ax25/kiss_codec.h"

namespace fuzz {

namespace {

using namespace host::ax25;

// Aborts by itself rather than through assert, so the checks stay in builds with NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

struct KissFrame {
  uint8_t port;
  host::kiss::Command command;
  std::vector<uint8_t> data;
  bool operator==(const KissFrame&) const = default;
};

// Feeds the stream in chunks of piece bytes and collects the frames. piece must not be 0 unless n
// is 0, or the loop would not advance.
std::vector<KissFrame> kiss_decode(const uint8_t* data, size_t n, size_t piece, size_t max) {
  host::kiss::Decoder d(max);
  std::vector<KissFrame> out;
  for (size_t i = 0; i < n; i += piece) {
    size_t len = n - i < piece ? n - i : piece;
    d.feed(data + i, len, [&](const host::kiss::Received& r) {
      check(r.n <= max);
      out.push_back({r.port, r.command, std::vector<uint8_t>(r.data, r.data + r.n)});
    });
  }
  check(d.stats().frames == out.size());
  return out;
}

// Equal as far as encoding goes: the C bits of dest and src follow
// `command`, and `control` is rebuilt.
bool same_frame(const Frame& a, const Frame& b) {
  return a.dest.same_station(b.dest) && a.src.same_station(b.src) && a.digis == b.digis &&
         a.command == b.command && a.type == b.type && a.pf == b.pf && a.info == b.info;
}

}  // namespace

void kiss_decoder(const uint8_t* data, size_t n) {
  if (n < 1) return;
  // The first byte picks a chunk of 1 to 16 bytes, so frames and escapes get split between feeds:
  // 0x23 is 35, 35 % 16 is 3, and the chunk is 4.
  size_t piece = 1 + data[0] % 16;
  std::vector<KissFrame> frames = kiss_decode(data + 1, n - 1, piece, 64);
  // The same stream at once gives the same frames.
  check(kiss_decode(data + 1, n - 1, n, 64) == frames);
  std::vector<uint8_t> again;
  for (const KissFrame& f : frames)
    host::kiss::encode(f.port, f.command, f.data.data(), f.data.size(), again);
  // The added 1 keeps the chunk size above 0 when no frame was found and the stream is empty.
  check(kiss_decode(again.data(), again.size(), again.size() + 1, 64) == frames);
}

void ax25_frame(const uint8_t* data, size_t n) {
  // An exact-size copy, so that a read past the end is caught.
  std::vector<uint8_t> copy(data, data + n);
  Frame f;
  DecodeError e = frame_decode(copy.data(), copy.size(), f, 128);
  // A frame with an unknown control octet goes on through the round trip, and must give the same
  // error the second time.
  if (e != DecodeError::none && e != DecodeError::unknown_control) return;
  check(f.digis.size() <= max_digis && f.info.size() <= 128);
  // The texts are dropped; the calls only run the formatters on whatever the decoder accepts.
  frame_path_text(f);
  frame_control_text(f);
  std::vector<uint8_t> bytes = frame_encode(f);
  Frame back;
  DecodeError e2 = frame_decode(bytes.data(), bytes.size(), back, 128);
  check(e2 == e);
  check(same_frame(f, back));
  // Compares the two encodings with each other, not with the input.
  if (e == DecodeError::none) check(frame_encode(back) == bytes);
}

namespace {

// Stands on both sides of the link: each frame sent must decode without error, and data may arrive
// only between a connect and a disconnect.
struct Sink : LinkOutput, LinkEvents {
  size_t frames = 0;
  size_t data = 0;
  bool connected = false;
  void send_frame(const Frame& f) override {
    ++frames;
    check(f.info.size() <= default_max_info);
    std::vector<uint8_t> bytes = frame_encode(f);
    Frame back;
    check(frame_decode(bytes.data(), bytes.size(), back) == DecodeError::none);
  }
  void link_connected(const Address&, bool) override {
    check(!connected);
    connected = true;
  }
  void link_data(const uint8_t*, size_t n) override {
    check(connected && n > 0);
    data += n;
  }
  void link_disconnected(DisconnectReason) override { connected = false; }
};

}  // namespace

void ax25_link(const uint8_t* data, size_t n) {
  Sink sink;
  LinkParams p;
  // Small limits, so that a short input can fill the window, use up the retries and fill the
  // queue.
  p.paclen = 16;
  p.maxframe = 3;
  p.retry = 3;
  p.send_queue_max = 200;
  Link link(*address_parse("N0CALL"), p, sink, sink);
  Address peer = *address_parse("N0BBS");
  int64_t now = 0;
  size_t i = 0;
  // Gives 0 once the input is used up, so a last operation cut short still completes.
  auto take = [&]() -> uint8_t { return i < n ? data[i++] : 0; };
  while (i < n) {
    uint8_t op = take();
    // The low three bits choose the operation and the upper bits serve as its flags: 0x17
    // disconnects, 0x07 connects.
    switch (op % 8) {
      case 0:
      case 1:
      case 2: {
        // A frame from the peer (or, now and then, another station):
        // any control octet, command or response, a few octets of
        // information. The two address fields come from a UI frame.
        Frame f;
        f.dest = *address_parse("N0CALL");
        f.src = (op & 0x80) ? *address_parse("N1XYZ") : peer;
        f.type = FrameType::UI;
        f.command = (op & 0x40) != 0;
        std::vector<uint8_t> bytes = frame_encode(f);
        // Keeps just the two addresses of 7 octets each; control, PID and information are then
        // added by hand.
        bytes.resize(14);
        uint8_t control = take();
        bytes.push_back(control);
        if ((control & 0x01) == 0 || (control & 0xEF) == 0x03) bytes.push_back(0xF0);  // PID
        size_t len = take() % 20;
        for (size_t k = 0; k < len && i < n; ++k) bytes.push_back(take());
        Frame in;
        DecodeError e = frame_decode(bytes.data(), bytes.size(), in);
        if (e == DecodeError::none || e == DecodeError::unknown_control) link.receive(in, now);
        break;
      }
      case 3: {
        now += take() * 50;
        link.tick(now);
        break;
      }
      case 4: {
        // Jumps right to the next timer, which random steps of the clock would seldom hit exactly.
        if (auto d = link.next_deadline()) {
          check(*d >= now);
          now = *d;
          link.tick(now);
        }
        break;
      }
      case 5: {
        std::vector<uint8_t> bytes(take());
        // Read before send, which may use up the room.
        size_t room = link.tx_room();
        size_t took = link.send(bytes.data(), bytes.size(), now);
        check(took <= room && took <= bytes.size());
        break;
      }
      case 6:
        link.hold((op & 0x10) != 0, now);
        break;
      case 7:
        if (op & 0x10)
          link.disconnect(now);
        else
          link.connect(peer, {}, now);
        link.set_accept_incoming((op & 0x20) != 0);
        break;
    }
    // With these parameters the bound is 200 + 8 * 16 = 328 octets.
    check(link.tx_pending() <= p.send_queue_max + 8 * static_cast<size_t>(p.paclen));
    LinkState s = link.state();
    // A link that is disconnecting still counts as connected, as the sink has not yet been told of
    // the end.
    check(sink.connected == (s == LinkState::connected || s == LinkState::timer_recovery ||
                             s == LinkState::disconnecting));
    // After a step of the clock past a deadline, tick must have dealt with it, so none may lie in
    // the past.
    if (auto d = link.next_deadline()) check(*d >= now);
    if (s == LinkState::disconnected) check(!link.next_deadline());
  }
}

}  // namespace fuzz
