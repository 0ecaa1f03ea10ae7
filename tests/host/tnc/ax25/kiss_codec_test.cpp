// KISS framing: escaping both ways, however the stream is split, and bad
// frames dropped without losing the good ones around them.
#include "host/tnc/ax25/kiss_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace host::kiss;

namespace {

using Bytes = std::vector<uint8_t>;

// Owns a copy of the octets, since Received holds only a pointer and a length; the defaulted ==
// lets whole lists be compared at once.
struct Got {
  uint8_t port;
  Command command;
  Bytes data;
  bool operator==(const Got&) const = default;
};

// The decoder is the caller's, so a frame half read in one call goes on in the next. `piece` must
// not be 0, or the loop would never advance.
std::vector<Got> decode(Decoder& d, const Bytes& in, size_t piece) {
  std::vector<Got> got;
  for (size_t i = 0; i < in.size(); i += piece)
    d.feed(in.data() + i, std::min(piece, in.size() - i), [&](const Received& r) {
      got.push_back({r.port, r.command, Bytes(r.data, r.data + r.n)});
    });
  return got;
}

TEST(KissCodec, EscapesFendAndFescAndNothingElse) {
  Bytes frame = {0x41, FEND, 0x42, FESC, TFEND, TFESC, 0x00, 0xFF};
  Bytes out;
  encode_data(0, frame, out);
  EXPECT_EQ(out, (Bytes{FEND, 0x00, 0x41, FESC, TFEND, 0x42, FESC, TFESC, TFEND, TFESC, 0x00, 0xFF,
                        FEND}));

  out.clear();
  encode_param(1, Command::txdelay, 30, out);
  encode_param(0, Command::persist, FEND, out);
  encode(0, Command::ret, nullptr, 0, out);
  // The port is the high nibble and the command the low one, so 0x11 is txdelay on port 1. A
  // parameter equal to FEND is escaped like data, and each frame brings both its own FENDs, so two
  // meet.
  EXPECT_EQ(out, (Bytes{FEND, 0x11, 30, FEND, FEND, 0x02, FESC, TFEND, FEND, FEND, 0xFF, FEND}));
}

TEST(KissCodec, DecodesTheSameFramesHoweverTheStreamIsSplit) {
  Bytes a = {0x01, FEND, FESC, 0x02};
  Bytes b(300);
  // 7 is odd, so the first 256 products take every octet value once, FEND and FESC among them.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
  Bytes stream = {0x55, 0xAA};  // noise before the first FEND
  encode_data(0, a, stream);
  stream.push_back(FEND);  // an empty frame between: skipped
  encode_data(3, b, stream);
  encode_param(0, Command::slottime, 10, stream);
  const std::vector<Got> want = {
      {0, Command::data, a}, {3, Command::data, b}, {0, Command::slottime, {10}}};
  // Pieces of 1 to 20 octets, then 117, 214 and so on, so splits fall inside escapes too.
  for (size_t piece = 1; piece <= stream.size(); piece += (piece < 20 ? 1 : 97)) {
    SCOPED_TRACE(piece);
    Decoder d;
    EXPECT_EQ(decode(d, stream, piece), want);
    EXPECT_EQ(d.stats().frames, 3u);
  }
}

TEST(KissCodec, DropsBadFramesAndKeepsTheNext) {
  Decoder d(4);
  // The limit of four leaves out the command octet, and the FEND ending one frame also opens the
  // next.
  Bytes stream = {FEND, 0x00, 0x41, FESC, 0x41, 0x42, FEND,  // FESC then neither TFEND nor TFESC
                  0x00, 0x43, FESC, FEND,                    // FESC FEND: cut short
                  0x00, 1,    2,    3,    4,    5,    FEND,  // five octets, four allowed
                  0x00, 1,    2,    3,    4,    FEND,        // exactly four: taken
                  0xFF, FEND};                               // return
  std::vector<Got> got = decode(d, stream, 1);
  EXPECT_EQ(got, (std::vector<Got>{{0, Command::data, {1, 2, 3, 4}}, {0, Command::ret, {}}}));
  EXPECT_EQ(d.stats().bad_escape, 2u);
  EXPECT_EQ(d.stats().oversize, 1u);
  EXPECT_EQ(d.stats().frames, 2u);
}

TEST(KissCodec, ResetForgetsAHalfReadFrame) {
  Decoder d;
  Bytes first = {FEND, 0x00, 0x41, 0x42};
  // Without the reset, 0x43 and the FEND would complete the old frame as 41 42 43; after it, 0x43
  // is noise before a FEND.
  Bytes rest = {0x43, FEND, 0x00, 0x44, FEND};
  decode(d, first, first.size());
  d.reset();
  EXPECT_EQ(decode(d, rest, rest.size()), (std::vector<Got>{{0, Command::data, {0x44}}}));
}

}  // namespace
