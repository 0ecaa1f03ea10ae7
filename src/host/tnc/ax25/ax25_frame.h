// AX.25 frames as they travel over KISS: addresses, control field, PID
// and information, without the flags and the FCS (a KISS TNC adds and
// checks those itself). Modulo 8 only; SABME, XID and TEST are decoded so
// that a link can answer a version 2.2 station, but never built by us.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::ax25 {

constexpr size_t max_digis = 8;
constexpr size_t max_call_len = 6;
// The largest information field AX.25 allows by default (N1).
constexpr size_t default_max_info = 256;

constexpr uint8_t pid_no_layer3 = 0xF0;

// One address field: a station's call and SSID, and the bit that shares
// its SSID octet. In the destination and source fields that bit is the
// C bit (command/response); in a digipeater field it is the H bit, "has
// been repeated".
struct Address {
  std::string call;  // 1-6 upper-case letters and digits
  uint8_t ssid = 0;  // 0-15
  bool flag = false;

  // Same station: call and SSID, whatever the flag.
  bool same_station(const Address& o) const { return call == o.call && ssid == o.ssid; }
  bool operator==(const Address&) const = default;
};

// Reads "N0CALL", "n0call-7" (made upper case). Empty on anything else:
// no call, more than 6 characters, a character other than a letter or a
// digit, an SSID outside 0-15 or written with a sign or leading junk.
std::optional<Address> address_parse(std::string_view text);
// "N0CALL-7"; "N0CALL" when the SSID is 0. The flag is not shown.
std::string address_text(const Address& a);

enum class FrameType : uint8_t {
  I,
  RR,
  RNR,
  REJ,
  SABM,
  SABME,  // decode only
  DISC,
  DM,
  UA,
  FRMR,
  UI,
  XID,   // decode only
  TEST,  // decode only
  unknown,
};

// "I", "RR", ..., "?" for unknown.
const char* frame_type_name(FrameType t);

struct Frame {
  Address dest;
  Address src;
  std::vector<Address> digis;  // in path order, at most max_digis
  // Command or response, carried in the C bits of dest and src (AX.25
  // 2.0: dest 1 and src 0 is a command). A frame from a pre-2.0 station
  // (both bits equal) decodes as a command.
  bool command = true;
  FrameType type = FrameType::unknown;
  uint8_t ns = 0;               // N(S), I frames
  uint8_t nr = 0;               // N(R), I and S frames
  bool pf = false;              // poll (command) or final (response)
  uint8_t pid = pid_no_layer3;  // I and UI frames
  // I, UI, FRMR (its 3 octets), XID, TEST and unknown frames.
  std::vector<uint8_t> info;
  // The control octet as received (set by frame_decode; ignored by
  // frame_encode, which builds it from type, ns, nr and pf).
  uint8_t control = 0;
};

// Why a frame was refused; none when it decoded.
enum class DecodeError : uint8_t {
  none,
  too_short,         // fewer octets than two addresses and a control field
  bad_address,       // a call character that is not a letter or digit, an
                     // extension bit that ends the field too early, or none
  too_many_digis,    // more than max_digis repeater fields
  no_pid,            // an I or UI frame without its PID octet
  info_too_long,     // information longer than the set maximum
  info_not_allowed,  // information in an S frame or a U frame other than
                     // UI, FRMR, XID or TEST
  unknown_control,   // decoded into frame.type == unknown; the link
                     // answers it, the monitor shows it
};
// A few words for counters and logs, e.g. "bad address".
const char* decode_error_text(DecodeError e);

// Decodes `n` octets. On none or unknown_control `out` holds the frame;
// on any other error `out` is unspecified. Never reads past `n`.
DecodeError frame_decode(const uint8_t* data, size_t n, Frame& out,
                         size_t max_info = default_max_info);

// Appends the frame's octets to `out`. The caller gives valid addresses
// (address_parse) and at most max_digis digipeaters; info is sent only
// for the types that carry it.
void frame_encode(const Frame& f, std::vector<uint8_t>& out);
std::vector<uint8_t> frame_encode(const Frame& f);

// True when the frame is addressed to `me` and has passed every
// digipeater on its path (all H bits set): only then is it ours.
bool frame_is_for(const Frame& f, const Address& me);

// "N0CALL-1>N0BBS,DIGI1*,DIGI2": source, destination and the path, with
// "*" after the last digipeater that has repeated the frame.
std::string frame_path_text(const Frame& f);
// The control field in a few words, e.g. "I C P S3 R5", "RR R F R2",
// "SABM C P", "UI C": type, C or R (command/response), P or F when set,
// and the sequence numbers the type carries.
std::string frame_control_text(const Frame& f);

}  // namespace host::ax25
