// The serial line as main() sees it: which line the command line names,
// and the provider that opens it when the machine's UART first needs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/host_ports.h"

namespace host {

// What a line tells the rest of the host. Each may run on the line's
// reader thread as soon as the line is open (even before the machine
// exists), so each must be safe to call from any thread at any time.
struct LineCallbacks {
  // New bytes were received (wire to Machine::notify()).
  std::function<void()> wake;
  // The line went down for good (device unplugged, far end closed the
  // connection); the reason is a sentence in plain words. Called once.
  // Wire to "report and end the program in order".
  std::function<void(const std::string&)> hangup;
  // The line cannot be used as asked: opening failed, or the device
  // refuses the speed the program set. The text says what to do.
  std::function<void(const std::string&)> error;
};

// A line named on the command line (--line VALUE).
//   /dev/ttyUSB0, ./ttyX  any value holding a '/': a serial device (or
//                         any tty, such as /dev/pts/5)
//   pty                   a new pty; other programs open its slave
//   pty:LINKPATH          the same, plus a symlink LINKPATH to the slave,
//                         removed again when the line closes
//   tcp:HOST:PORT         a TCP client; tcp:[::1]:PORT for IPv6
//   tnc:HOST:PORT         a built-in TNC whose link is telnet to HOST:PORT
//   agw:HOST:PORT         a built-in TNC on the air through an AGW server
//                         (Dire Wolf's port 8000)
//   kiss:HOST:PORT        a built-in TNC running AX.25 over a KISS TNC on
//                         TCP (Dire Wolf's port 8001)
//   kiss:DEVICE           the same over a serial KISS TNC (a value with a
//                         '/'), at the speed the program sets
struct LineSpec {
  enum class Kind { device, pty, tcp, tnc, agw, kiss_tcp, kiss_device };
  Kind kind = Kind::device;
  std::string path;  // device, kiss_device: the device; pty: the link path or empty
  std::string host;  // tcp, tnc, agw, kiss_tcp
  uint16_t port = 0; // tcp, tnc, agw, kiss_tcp
};

// Parses a --line value; on failure returns nothing and sets `error` to a
// sentence that says what is accepted.
std::optional<LineSpec> parse_line_spec(const std::string& value, std::string& error);

// The serial device for a UART base address when no --line is given:
// 3F8h /dev/ttyS0, 2F8h /dev/ttyS1, 3E8h /dev/ttyS2, 2E8h /dev/ttyS3.
std::optional<LineSpec> default_line_spec(uint16_t port_base, std::string& error);

class Line;

// Owns the one open line. Opens it on the first line_for_port (or at
// open_now), closes it on close() or destruction: DTR and RTS drop, a
// serial device gets its old settings back, a pty's link is removed.
class HostLineProvider : public pc::LineProvider {
 public:
  // line_spec: the --line value, or nothing for the port's ttyS device.
  HostLineProvider(std::optional<std::string> line_spec, LineCallbacks cb);
  ~HostLineProvider() override;
  HostLineProvider(const HostLineProvider&) = delete;
  HostLineProvider& operator=(const HostLineProvider&) = delete;

  // The named line whatever the base, else the base's ttyS device. On
  // failure calls cb.error once with the reason and returns null (then
  // and on every later call).
  pc::ByteLine* line_for_port(uint16_t port_base) override;

  // Opens the line before the program starts, so that main() can show a
  // pty's name at once. False when it failed (cb.error was called).
  bool open_now(uint16_t port_base);

  // The open line in a few words, e.g. "pty /dev/pts/7", "/dev/ttyUSB0",
  // "tcp bbs.example:6300"; empty when no line is open.
  std::string describe() const;

  // Closes the line now (idempotent); line_for_port then returns null.
  void close();

 private:
  std::optional<std::string> spec_text_;
  LineCallbacks cb_;
  std::unique_ptr<Line> line_;
  bool tried_ = false;
};

}  // namespace host
