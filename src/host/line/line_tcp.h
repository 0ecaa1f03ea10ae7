// A TCP client: raw bytes both ways, no modem lines, no speed.
#pragma once

#include <cstdint>
#include <string>

#include "host/line/line_fd.h"

namespace host {

class TcpLine final : public FdLine {
 public:
  // Gives up on an address that does not answer within this time.
  static constexpr int kConnectTimeoutSeconds = 10;

  static LineResult open(const std::string& host, uint16_t port, const LineCallbacks& cb);
  ~TcpLine() override;

  std::string name() const override;
  std::string describe() const override { return "tcp " + name(); }

 protected:
  std::string hangup_text(int err) const override;

 private:
  TcpLine(int fd, std::string host, uint16_t port, LineCallbacks cb);

  const std::string host_;
  const uint16_t port_;
};

}  // namespace host
