// KISS framing between a host and a KISS TNC (serial or TCP): each frame
// is FEND, a type octet, the data with FEND and FESC escaped, FEND. The
// type octet's high nibble is the TNC's port, its low nibble the command;
// FFh alone is "return" (leave KISS mode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace host::kiss {

constexpr uint8_t FEND = 0xC0;   // frame end
constexpr uint8_t FESC = 0xDB;   // frame escape
constexpr uint8_t TFEND = 0xDC;  // transposed FEND, after FESC
constexpr uint8_t TFESC = 0xDD;  // transposed FESC, after FESC

enum class Command : uint8_t {
  data = 0,        // an AX.25 frame without FCS
  txdelay = 1,     // keyup delay, in 10 ms units
  persist = 2,     // p-persistence, p = (value + 1) / 256
  slottime = 3,    // in 10 ms units
  txtail = 4,      // in 10 ms units (obsolete, some TNCs use it)
  fullduplex = 5,  // 0 half, anything else full duplex
  sethw = 6,       // TNC specific
  ret = 0xFF,      // leave KISS mode (the whole type octet, no port)
};

// Largest unescaped frame the decoder takes by default: the longest
// AX.25 header (two addresses, eight digipeaters, control, PID) with a
// generous information field.
constexpr size_t default_max_frame = 1024;

// Appends one KISS frame to `out`: FEND, type octet (port << 4 | command,
// or FFh for ret), the escaped data, FEND. Ports are 0-15.
void encode(uint8_t port, Command cmd, const uint8_t* data, size_t n, std::vector<uint8_t>& out);
// An AX.25 frame for the TNC to send.
void encode_data(uint8_t port, const std::vector<uint8_t>& frame, std::vector<uint8_t>& out);
// A one-octet parameter (TXDELAY, PERSIST, SLOTTIME, TXtail, FULLDUP).
void encode_param(uint8_t port, Command cmd, uint8_t value, std::vector<uint8_t>& out);

// One decoded KISS frame: `data` points into the decoder and is valid
// only during the call.
struct Received {
  uint8_t port = 0;
  Command command = Command::data;  // may hold a value outside the enum
  const uint8_t* data = nullptr;
  size_t n = 0;
};

struct DecoderStats {
  uint64_t frames = 0;      // passed to the handler
  uint64_t oversize = 0;    // dropped: longer than the maximum
  uint64_t bad_escape = 0;  // dropped: FESC followed by other than TFEND/TFESC
};

// Reads the TNC's byte stream however it is split. Empty frames (FEND
// FEND, used to flush line noise) are skipped silently; bytes before the
// first FEND are noise and dropped. A bad frame is counted, dropped whole,
// and the decoder picks up again at the next FEND.
class Decoder {
 public:
  using Handler = std::function<void(const Received&)>;

  explicit Decoder(size_t max_frame = default_max_frame) : max_frame_(max_frame) {}

  // Calls `handler` once for each complete frame in order.
  void feed(const uint8_t* data, size_t n, const Handler& handler);
  // Forgets a frame half read (the TNC connection was made again).
  void reset();

  const DecoderStats& stats() const { return stats_; }

 private:
  enum class State : uint8_t {
    hunt,      // before the first FEND: drop bytes
    in_frame,  // collecting
    escape,    // after FESC
    discard,   // a bad frame: drop up to the next FEND
  };
  void append(uint8_t b);
  void drop();

  size_t max_frame_;
  State state_ = State::hunt;
  std::vector<uint8_t> buf_;  // type octet and data, unescaped
  DecoderStats stats_;
};

}  // namespace host::kiss
