/*
 * Converts between AX.25 frames as octets and the Frame structure, and renders addresses, paths
 * and control fields as text. frame_decode() walks the octets in wire order: destination, source,
 * digipeaters up to the extension bit, control, PID where the type has one, then information.
 * frame_encode() writes the same order back. The type found in the control octet decides whether a
 * PID and information may follow, so both directions share type_carries_info() and the table of U
 * frames. No state is kept between calls.
 */
#include "host/tnc/ax25/ax25_frame.h"

#include <cstdio>

namespace host::ax25 {

namespace {

// Six call octets and one SSID octet.
constexpr size_t address_len = 7;
constexpr uint8_t ssid_flag_bit = 0x80;  // C bit or H bit
constexpr uint8_t ssid_reserved = 0x60;  // the two reserved bits, sent as 1
constexpr uint8_t extension_bit = 0x01;  // set on the last address field

// Control field values (modulo 8) with the P/F bit clear.
constexpr uint8_t pf_bit = 0x10;
constexpr uint8_t ctl_rr = 0x01;
constexpr uint8_t ctl_rnr = 0x05;
constexpr uint8_t ctl_rej = 0x09;
constexpr uint8_t ctl_sabme = 0x6F;
constexpr uint8_t ctl_sabm = 0x2F;
constexpr uint8_t ctl_disc = 0x43;
constexpr uint8_t ctl_dm = 0x0F;
constexpr uint8_t ctl_ua = 0x63;
constexpr uint8_t ctl_frmr = 0x87;
constexpr uint8_t ctl_ui = 0x03;
constexpr uint8_t ctl_xid = 0xAF;
constexpr uint8_t ctl_test = 0xE3;

// Entries are matched with the P/F bit cleared, so one row serves both forms: SABM arrives as 2F,
// or as 3F with P set.
struct UEntry {
  uint8_t control;
  FrameType type;
  bool info;  // may carry an information field
};
constexpr UEntry u_frames[] = {
    {ctl_sabm, FrameType::SABM, false}, {ctl_sabme, FrameType::SABME, false},
    {ctl_disc, FrameType::DISC, false}, {ctl_dm, FrameType::DM, false},
    {ctl_ua, FrameType::UA, false},     {ctl_frmr, FrameType::FRMR, true},
    {ctl_ui, FrameType::UI, true},      {ctl_xid, FrameType::XID, true},
    {ctl_test, FrameType::TEST, true},
};

bool call_char_ok(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Reads one 7-octet address field. False on a bad call.
bool decode_address(const uint8_t* p, Address& a) {
  a.call.clear();
  bool padding = false;
  for (size_t i = 0; i < max_call_len; ++i) {
    // Call characters are sent shifted left by one, which leaves bit 0 free for the extension bit:
    // 'N' (4E) travels as 9C.
    if (p[i] & extension_bit) return false;  // the field ended inside the call
    char c = static_cast<char>(p[i] >> 1);
    if (c == ' ') {
      padding = true;
      continue;
    }
    // Spaces may only fill the end of the field; a character after one, as in "N0 CAL", makes the
    // call bad.
    if (padding || !call_char_ok(c)) return false;
    a.call.push_back(c);
  }
  if (a.call.empty()) return false;
  // The extension bit of this octet is left to frame_decode(), which needs it to find the end of
  // the address list. EF gives SSID 7 with the flag set.
  a.ssid = (p[6] >> 1) & 0x0F;
  a.flag = (p[6] & ssid_flag_bit) != 0;
  return true;
}

void encode_address(const Address& a, bool last, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < max_call_len; ++i) {
    // A short call is padded with spaces to six characters; anything beyond six is cut off.
    char c = i < a.call.size() ? a.call[i] : ' ';
    out.push_back(static_cast<uint8_t>(c << 1));
  }
  // SSID 7 gives 6E; with the flag and the extension bit set it becomes EF.
  uint8_t ssid = ssid_reserved | static_cast<uint8_t>((a.ssid & 0x0F) << 1);
  if (a.flag) ssid |= ssid_flag_bit;
  if (last) ssid |= extension_bit;
  out.push_back(ssid);
}

// Sets type, N(S), N(R) and P/F from the control octet; false when the
// control field is none we know.
bool decode_control(uint8_t c, Frame& f) {
  f.control = c;
  f.pf = (c & pf_bit) != 0;
  if ((c & 0x01) == 0) {
    f.type = FrameType::I;
    f.ns = (c >> 1) & 7;
    f.nr = c >> 5;
    return true;
  }
  if ((c & 0x03) == 0x01) {
    f.nr = c >> 5;
    // The low four bits hold the S type; N(R) and P/F lie above them. 51 is RR with N(R) 2 and P/F
    // set.
    switch (c & 0x0F) {
      case ctl_rr:
        f.type = FrameType::RR;
        return true;
      case ctl_rnr:
        f.type = FrameType::RNR;
        return true;
      case ctl_rej:
        f.type = FrameType::REJ;
        return true;
      default:
        f.type = FrameType::unknown;
        return false;  // SREJ: 2.2 only
    }
  }
  uint8_t u = c & static_cast<uint8_t>(~pf_bit);
  for (const UEntry& e : u_frames) {
    if (e.control == u) {
      f.type = e.type;
      return true;
    }
  }
  f.type = FrameType::unknown;
  return false;
}

bool type_carries_info(FrameType t) {
  switch (t) {
    case FrameType::I:
    case FrameType::UI:
    case FrameType::FRMR:
    case FrameType::XID:
    case FrameType::TEST:
    // Counting unknown types here lets frame_decode() keep their octets and report unknown_control
    // rather than info_not_allowed.
    case FrameType::unknown:
      return true;
    default:
      return false;
  }
}

uint8_t encode_control(const Frame& f) {
  uint8_t pf = f.pf ? pf_bit : 0;
  uint8_t nr = static_cast<uint8_t>((f.nr & 7) << 5);
  switch (f.type) {
    case FrameType::I:
      return static_cast<uint8_t>(nr | pf | ((f.ns & 7) << 1));
    case FrameType::RR:
      return static_cast<uint8_t>(nr | pf | ctl_rr);
    case FrameType::RNR:
      return static_cast<uint8_t>(nr | pf | ctl_rnr);
    case FrameType::REJ:
      return static_cast<uint8_t>(nr | pf | ctl_rej);
    case FrameType::unknown:
      // Sent exactly as stored, with the P/F bit it already holds; pf, nr and ns are not
      // consulted.
      return f.control;
    default:
      break;
  }
  for (const UEntry& e : u_frames)
    if (e.type == f.type) return static_cast<uint8_t>(e.control | pf);
  return f.control;
}

}  // namespace

std::optional<Address> address_parse(std::string_view text) {
  Address a;
  size_t dash = text.find('-');
  // Without a dash the count is npos, which takes the whole text. "-7" leaves an empty call and is
  // refused.
  std::string_view call = text.substr(0, dash);
  if (call.empty() || call.size() > max_call_len) return std::nullopt;
  for (char c : call) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!call_char_ok(c)) return std::nullopt;
    a.call.push_back(c);
  }
  if (dash != std::string_view::npos) {
    std::string_view ssid = text.substr(dash + 1);
    // Two digits at most keep v below 100, so it cannot overflow. "07" is read as 7, while
    // "N0CALL-" is refused.
    if (ssid.empty() || ssid.size() > 2) return std::nullopt;
    int v = 0;
    for (char c : ssid) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    if (v > 15) return std::nullopt;
    a.ssid = static_cast<uint8_t>(v);
  }
  return a;
}

std::string address_text(const Address& a) {
  if (a.ssid == 0) return a.call;
  return a.call + "-" + std::to_string(a.ssid);
}

const char* frame_type_name(FrameType t) {
  switch (t) {
    case FrameType::I:
      return "I";
    case FrameType::RR:
      return "RR";
    case FrameType::RNR:
      return "RNR";
    case FrameType::REJ:
      return "REJ";
    case FrameType::SABM:
      return "SABM";
    case FrameType::SABME:
      return "SABME";
    case FrameType::DISC:
      return "DISC";
    case FrameType::DM:
      return "DM";
    case FrameType::UA:
      return "UA";
    case FrameType::FRMR:
      return "FRMR";
    case FrameType::UI:
      return "UI";
    case FrameType::XID:
      return "XID";
    case FrameType::TEST:
      return "TEST";
    case FrameType::unknown:
      break;
  }
  // Reached for unknown and for a value outside the enumeration.
  return "?";
}

const char* decode_error_text(DecodeError e) {
  switch (e) {
    case DecodeError::none:
      return "no error";
    case DecodeError::too_short:
      return "frame too short";
    case DecodeError::bad_address:
      return "bad address";
    case DecodeError::too_many_digis:
      return "too many digipeaters";
    case DecodeError::no_pid:
      return "no PID";
    case DecodeError::info_too_long:
      return "information field too long";
    case DecodeError::info_not_allowed:
      return "information field not allowed";
    case DecodeError::unknown_control:
      return "unknown control field";
  }
  return "?";
}

DecodeError frame_decode(const uint8_t* data, size_t n, Frame& out, size_t max_info) {
  // Two addresses and a control octet, 15 in all; the reads up to the first digipeater rely on
  // this.
  if (n < 2 * address_len + 1) return DecodeError::too_short;
  out.digis.clear();
  out.info.clear();
  if (!decode_address(data, out.dest) || !decode_address(data + address_len, out.src))
    return DecodeError::bad_address;
  // The destination can't be the last address, as a source must follow.
  if (data[address_len - 1] & extension_bit) return DecodeError::bad_address;
  size_t pos = 2 * address_len;
  bool last = (data[pos - 1] & extension_bit) != 0;
  while (!last) {
    // Tested before reading, so eight digipeaters pass if the eighth ends the list and a ninth is
    // refused.
    if (out.digis.size() == max_digis) return DecodeError::too_many_digis;
    // The extra octet is the control field. One digipeater thus needs 22 octets, and the control
    // read after the loop always stays inside the data.
    if (n < pos + address_len + 1) return DecodeError::too_short;
    Address digi;
    if (!decode_address(data + pos, digi)) return DecodeError::bad_address;
    out.digis.push_back(digi);
    pos += address_len;
    last = (data[pos - 1] & extension_bit) != 0;
  }
  // A pre-2.0 station sends both C bits equal; take that as a command.
  out.command = out.dest.flag || !out.src.flag;
  bool known = decode_control(data[pos++], out);
  if (out.type == FrameType::I || out.type == FrameType::UI) {
    if (pos >= n) return DecodeError::no_pid;
    out.pid = data[pos++];
  } else {
    // Other types have no PID octet, and for an unknown type whatever follows the control octet
    // stays in info.
    out.pid = 0;
  }
  // Cannot wrap: pos has moved only past octets shown to exist, so it is at most n.
  size_t info = n - pos;
  if (info > max_info) return DecodeError::info_too_long;
  if (info > 0 && !type_carries_info(out.type)) return DecodeError::info_not_allowed;
  out.info.assign(data + pos, data + n);
  return known ? DecodeError::none : DecodeError::unknown_control;
}

void frame_encode(const Frame& f, std::vector<uint8_t>& out) {
  // Copies, because the C bits come from command and override any flag the caller left in the
  // addresses. The digipeaters go out with their own flags as H bits.
  Address dest = f.dest;
  Address src = f.src;
  dest.flag = f.command;
  src.flag = !f.command;
  encode_address(dest, false, out);
  // The extension bit goes on exactly one address: the source if there are no digipeaters,
  // otherwise the last of them.
  encode_address(src, f.digis.empty(), out);
  for (size_t i = 0; i < f.digis.size(); ++i)
    encode_address(f.digis[i], i + 1 == f.digis.size(), out);
  out.push_back(encode_control(f));
  if (f.type == FrameType::I || f.type == FrameType::UI) out.push_back(f.pid);
  if (type_carries_info(f.type)) out.insert(out.end(), f.info.begin(), f.info.end());
}

std::vector<uint8_t> frame_encode(const Frame& f) {
  std::vector<uint8_t> out;
  frame_encode(f, out);
  return out;
}

bool frame_is_for(const Frame& f, const Address& me) {
  if (!f.dest.same_station(me)) return false;
  // With no digipeaters the loop has nothing to refuse, so a direct frame counts as ours.
  for (const Address& d : f.digis)
    if (!d.flag) return false;
  return true;
}

std::string frame_path_text(const Frame& f) {
  std::string s = address_text(f.src) + ">" + address_text(f.dest);
  // An index past the end means that none has repeated the frame, and no star is printed.
  // Otherwise the highest flagged index wins, so with two repeats only the second gets the star.
  size_t last_repeated = f.digis.size();
  for (size_t i = 0; i < f.digis.size(); ++i)
    if (f.digis[i].flag) last_repeated = i;
  for (size_t i = 0; i < f.digis.size(); ++i) {
    s += "," + address_text(f.digis[i]);
    if (i == last_repeated) s += "*";
  }
  return s;
}

std::string frame_control_text(const Frame& f) {
  std::string s = frame_type_name(f.type);
  // The name is "?" here, so the octet is added to tell such frames apart: 0D as a command gives
  // "?0D C".
  if (f.type == FrameType::unknown) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", f.control);
    s += hex;
  }
  s += f.command ? " C" : " R";
  // The same bit is a poll in a command and a final in a response.
  if (f.pf) s += f.command ? " P" : " F";
  if (f.type == FrameType::I) s += " S" + std::to_string(f.ns);
  if (f.type == FrameType::I || f.type == FrameType::RR || f.type == FrameType::RNR ||
      f.type == FrameType::REJ)
    s += " R" + std::to_string(f.nr);
  return s;
}

}  // namespace host::ax25
