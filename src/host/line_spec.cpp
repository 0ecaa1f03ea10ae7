// Reading a --line value, and the serial device for a UART base address.
#include <cctype>
#include <cstdio>

#include "host/line.h"

namespace host {

namespace {

constexpr const char* kAccepted =
    "give a device such as /dev/ttyUSB0, pty, pty:LINKPATH, tcp:HOST:PORT, tnc:HOST:PORT, "
    "agw:HOST:PORT, kiss:HOST:PORT or kiss:DEVICE";

// The empty string fails, so a missing port is refused like a misspelt one. The cast keeps bytes
// above 127 within the range that isdigit accepts.
bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// HOST:PORT after "tcp:" or "tnc:" (`prefix`, also in the examples).
std::optional<LineSpec> parse_endpoint(const std::string& value, const std::string& prefix,
                                       LineSpec::Kind kind, std::string& error) {
  // The caller has already matched the prefix, so this never starts past the end.
  const std::string rest = value.substr(prefix.size());
  std::string host, port;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    // For [::1]:6300 the bracket closes at 4 and the colon stands at 5, giving host ::1 and port
    // 6300. [::1] alone ends at the bracket and is refused here; [::1]: passes with an empty port
    // and fails the range check below.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      error = "\"" + value + "\" needs [ADDRESS]:PORT, as in " + prefix + "[::1]:6300";
      return std::nullopt;
    }
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos) {
      error = "\"" + value + "\" needs HOST:PORT, as in " + prefix + "bbs.example:6300";
      return std::nullopt;
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    // The last colon was taken as the separator, so ::1:6300 leaves host ::1. Its remaining colons
    // make it unclear where the address ends.
    if (host.find(':') != std::string::npos) {
      error =
          "\"" + value + "\": write an IPv6 address in brackets, as in " + prefix + "[::1]:6300";
      return std::nullopt;
    }
  }
  if (host.empty()) {
    error =
        "\"" + value + "\" needs a host name before the port, as in " + prefix + "bbs.example:6300";
    return std::nullopt;
  }
  // At most five digits reach stoul, so it cannot throw; 99999 converts and then fails the range
  // test. Anything else becomes 0 and fails the same test, while 00080 is accepted as 80.
  unsigned long number = all_digits(port) && port.size() <= 5 ? std::stoul(port) : 0;
  if (number < 1 || number > 65535) {
    error = "\"" + value + "\": the port must be a number from 1 to 65535, not \"" + port + "\"";
    return std::nullopt;
  }
  LineSpec spec;
  spec.kind = kind;
  spec.host = host;
  spec.port = static_cast<uint16_t>(number);
  return spec;
}

}  // namespace

// The order of tests matters: prefixes come before the search for a slash, or pty:/tmp/x would be
// taken for a device. A device needs a slash, so plain ttyUSB0 is unknown. error is written only
// on failure.
std::optional<LineSpec> parse_line_spec(const std::string& value, std::string& error) {
  LineSpec spec;
  if (value == "pty") {
    spec.kind = LineSpec::Kind::pty;
    return spec;
  }
  if (value.rfind("pty:", 0) == 0) {
    spec.kind = LineSpec::Kind::pty;
    spec.path = value.substr(4);
    if (spec.path.empty()) {
      error = "\"pty:\" needs a path for the link, as in pty:/tmp/kavot-line";
      return std::nullopt;
    }
    return spec;
  }
  if (value.rfind("tcp:", 0) == 0) return parse_endpoint(value, "tcp:", LineSpec::Kind::tcp, error);
  if (value.rfind("tnc:", 0) == 0) return parse_endpoint(value, "tnc:", LineSpec::Kind::tnc, error);
  if (value.rfind("agw:", 0) == 0) return parse_endpoint(value, "agw:", LineSpec::Kind::agw, error);
  if (value.rfind("kiss:", 0) == 0) {
    // A slash anywhere selects the device form: kiss:/dev/ttyUSB0 gives path /dev/ttyUSB0, while
    // kiss:localhost:8001 goes to the endpoint parser.
    if (value.find('/') != std::string::npos) {
      spec.kind = LineSpec::Kind::kiss_device;
      spec.path = value.substr(5);
      return spec;
    }
    return parse_endpoint(value, "kiss:", LineSpec::Kind::kiss_tcp, error);
  }
  if (value.find('/') != std::string::npos) {
    spec.kind = LineSpec::Kind::device;
    spec.path = value;
    return spec;
  }
  error = value.empty() ? std::string("the line is empty: ") + kAccepted
                        : "unknown line \"" + value + "\": " + kAccepted;
  return std::nullopt;
}

std::optional<LineSpec> default_line_spec(uint16_t port_base, std::string& error) {
  static constexpr struct {
    uint16_t base;
    const char* device;
  } kPorts[] = {
      {0x3F8, "/dev/ttyS0"},
      {0x2F8, "/dev/ttyS1"},
      {0x3E8, "/dev/ttyS2"},
      {0x2E8, "/dev/ttyS3"},
  };
  for (const auto& p : kPorts) {
    if (p.base == port_base) {
      LineSpec spec;
      spec.path = p.device;
      return spec;
    }
  }
  // The longest result is FFFFh, six bytes with its terminator.
  char base[8];
  std::snprintf(base, sizeof base, "%Xh", port_base);
  error = std::string("no serial device belongs to port ") + base +
          ": set the port to 3F8h, 2F8h, 3E8h or 2E8h, or name a line with --line";
  return std::nullopt;
}

}  // namespace host
