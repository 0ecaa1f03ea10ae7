// A pty that KAVOT creates for another program (a TNC simulator, socat,
// a second terminal) to open as its serial port. The master is our end
// of the line; we keep a slave descriptor of our own open so that the
// peer may close and reopen the slave without the line hanging up.
#pragma once

#include <string>

#include "host/line/line_fd.h"

namespace host {

class PtyLine final : public FdLine {
 public:
  // `link`: when not empty, a symlink made there to the slave's name (an
  // old link there is replaced) and removed again at close.
  static LineResult open(const std::string& link, const LineCallbacks& cb);
  ~PtyLine() override;

  std::string name() const override { return slave_name_; }
  std::string describe() const override;
  const std::string& link() const { return link_; }

 protected:
  std::string hangup_text(int err) const override;

 private:
  PtyLine(int master, int slave, std::string slave_name, std::string link, LineCallbacks cb);

  const int slave_;
  const std::string slave_name_;
  const std::string link_;
};

}  // namespace host
