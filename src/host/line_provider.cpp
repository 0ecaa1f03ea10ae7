// Opening the line that the command line or the port base names, once.
#include <utility>

#include "host/line.h"
#include "host/line_open.h"
#include "host/line/line_pty.h"
#include "host/line/line_serial.h"
#include "host/line/line_tcp.h"
#include "host/tnc/line_tnc.h"

namespace host {

LineResult open_line(const LineSpec& spec, const LineCallbacks& cb) {
  switch (spec.kind) {
    case LineSpec::Kind::device:
      return SerialLine::open(spec.path, cb);
    case LineSpec::Kind::pty:
      return PtyLine::open(spec.path, cb);
    case LineSpec::Kind::tcp:
      return TcpLine::open(spec.host, spec.port, cb);
    case LineSpec::Kind::tnc:
    case LineSpec::Kind::agw:
    case LineSpec::Kind::kiss_tcp:
    case LineSpec::Kind::kiss_device:
      return TncLine::open(spec, cb);
  }
  return LineError{"unknown kind of line"};
}

HostLineProvider::HostLineProvider(std::optional<std::string> line_spec, LineCallbacks cb)
    : spec_text_(std::move(line_spec)), cb_(std::move(cb)) {}

HostLineProvider::~HostLineProvider() = default;

pc::ByteLine* HostLineProvider::line_for_port(uint16_t port_base) {
  // One attempt per provider: a failed open leaves line_ null and tried_ set, so later calls
  // return null without opening or reporting again. The provider keeps ownership; the pointer is
  // good until close() or destruction.
  if (line_ || tried_) return line_.get();
  tried_ = true;
  std::string error;
  // A given text wins over port_base, which then goes unused.
  std::optional<LineSpec> spec =
      spec_text_ ? parse_line_spec(*spec_text_, error) : default_line_spec(port_base, error);
  if (spec) {
    LineResult opened = open_line(*spec, cb_);
    if (auto* line = std::get_if<std::unique_ptr<Line>>(&opened)) {
      line_ = std::move(*line);
      return line_.get();
    }
    error = std::get<LineError>(opened).text;
  }
  // Reached both by a spec that did not parse and by a line that did not open; error holds the
  // text of whichever failed.
  if (cb_.error) cb_.error(error);
  return nullptr;
}

bool HostLineProvider::open_now(uint16_t port_base) { return line_for_port(port_base) != nullptr; }

std::string HostLineProvider::describe() const { return line_ ? line_->describe() : std::string(); }

void HostLineProvider::close() {
  // Marks the attempt as spent, so that a request after close, even the first one, gets null and
  // does not open a line.
  tried_ = true;
  line_.reset();
}

}  // namespace host
