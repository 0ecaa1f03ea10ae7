// A serial device (or any tty): exclusive, raw 8N1, the speed the program
// sets, DTR and RTS following the UART's MCR, CTS for its MSR.
#pragma once

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>

#include "host/line/line_fd.h"

namespace host {

class SerialLine final : public FdLine {
 public:
  static LineResult open(const std::string& path, const LineCallbacks& cb);
  // Sends what is queued, drops DTR and RTS, restores the old settings.
  ~SerialLine() override;

  std::string name() const override { return path_; }
  std::string describe() const override { return path_; }
  // Standard rates by their B-constant, any other through termios2. A
  // refusal is reported through the error callback.
  void set_speed(uint32_t bits_per_second) override;
  // From TIOCMGET, asked again at most every kCtsRefresh; nothing when
  // the device has no modem lines (a pty, some adapters).
  std::optional<bool> cts() override;

  static constexpr std::chrono::milliseconds kCtsRefresh{10};

 protected:
  void drive_modem_lines(bool dtr, bool peer_may_send) override;
  std::string hangup_text(int err) const override;
  bool rts_on_the_wire() const override { return has_modem_lines_; }

 private:
  SerialLine(int fd, std::string path, const termios& saved, bool has_modem_lines,
             LineCallbacks cb);
  void drain_kernel_output(std::chrono::steady_clock::time_point deadline);

  const std::string path_;
  const termios saved_;
  const bool has_modem_lines_;
  bool cts_ = true;
  std::optional<std::chrono::steady_clock::time_point> cts_read_at_;
};

}  // namespace host
