// A host line (what a UART's far end is on Linux) and the one place that
// opens the kind a LineSpec names. Other kinds (a built-in TNC over some
// link) join by implementing Line and one case in open_line.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "host/line.h"
#include "host/line/line_error.h"
#include "pc/host_ports.h"

namespace host {

class Line : public pc::ByteLine {
 public:
  // What other programs use to reach it: the device, the pty's slave,
  // "host:port".
  virtual std::string name() const = 0;
  // A few words for the status line: "pty /dev/pts/7", "tcp host:port".
  virtual std::string describe() const = 0;
  // Gone for good (hung up, closed by the far end), and why.
  virtual bool down() const = 0;
  virtual std::string down_reason() const = 0;
};

using LineResult = std::variant<std::unique_ptr<Line>, LineError>;

LineResult open_line(const LineSpec& spec, const LineCallbacks& cb);

}  // namespace host
