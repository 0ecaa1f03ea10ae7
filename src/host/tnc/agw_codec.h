// The AGW network protocol's frames (AGWPE's TCP API, which Dire Wolf,
// soundmodem and others serve on TCP 8000): a 36-byte header, then the
// data. Header: port (offset 0), kind (4), PID (6), the calls from (8)
// and to (18) as NUL-padded 10-byte fields, the data length (28, little
// endian, 32 bits); the other bytes are reserved and zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::agw {

constexpr size_t kHeaderSize = 36;
constexpr size_t kCallField = 10;
// A larger length is no AGW frame but a stream out of step.
constexpr uint32_t kMaxData = 64 * 1024;

struct Frame {
  uint8_t port = 0;
  char kind = 0;
  uint8_t pid = 0;
  std::string from;
  std::string to;
  std::vector<uint8_t> data;
};

void encode(const Frame& f, std::vector<uint8_t>& out);

// Digipeater calls for 'v' (connect via) and 'V' (UI via): a count byte,
// then a 10-byte field for each.
std::vector<uint8_t> encode_via(const std::vector<std::string>& via);

// Reads the server's stream however it is split.
class Decoder {
 public:
  // Adds bytes; false when the stream is out of step (a length over
  // kMaxData), after which the connection is no use.
  bool feed(const uint8_t* data, size_t n);
  // The next whole frame, if one is there.
  std::optional<Frame> next();

 private:
  std::vector<uint8_t> buf_;
  size_t at_ = 0;
  bool broken_ = false;
};

}  // namespace host::agw
