// A built-in TNC at the far end of the serial line. What the program's
// UART sends goes to the TNC's command interpreter; what the TNC writes
// to its terminal (greeting, prompts, echo, the station's data) is what
// the UART receives. The TNC's link is a telnet connection, an AGW server
// or AX.25 over a KISS TNC, as the line spec names.
//
// Everything the interpreter does runs on the program's thread, inside
// these calls; the link's own threads only queue and wake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/line_open.h"
#include "host/tnc/tnc_interpreter.h"
#include "host/tnc/tnc_link.h"

namespace host {

class TncLine final : public Line {
 public:
  // The TNC on the link a tnc, agw or kiss spec names. Opening connects
  // to nothing yet (a radio link reaches its TNC in the background), so
  // it always succeeds.
  static LineResult open(const LineSpec& spec, const LineCallbacks& cb);

  // The TNC on any link; `clock` gives monotonic milliseconds (tests
  // pass their own).
  TncLine(std::unique_ptr<TncLink> link, std::string name, LineCallbacks cb,
          TncInterpreter::Clock clock);
  ~TncLine() override;

  size_t receive(uint8_t* buf, size_t max) override;
  bool readable() override;
  size_t send(const uint8_t* data, size_t n) override;
  size_t tx_room() override;
  void flush() override;
  void set_speed(uint32_t bits_per_second) override { link_->set_speed(bits_per_second); }
  // RTS low holds back what the TNC would deliver, and the link stops
  // taking data from the station.
  void set_modem_lines(bool dtr, bool rts) override;
  std::optional<bool> cts() override { return std::nullopt; }
  // While an escape from transparent mode is held, its guard time.
  int wake_within_ms() override { return interpreter_.tick_due_in_ms(); }

  std::string name() const override { return name_; }
  std::string describe() const override { return "tnc " + name_; }
  // The TNC stays up when a connection ends; it says so itself.
  bool down() const override { return false; }
  std::string down_reason() const override { return std::string(); }

  const TncInterpreter& interpreter() const { return interpreter_; }

  // Link data waits in the link while this much is undelivered.
  static constexpr size_t kOutputHigh = 16 * 1024;

 private:
  // Hands the link's news to the interpreter while the terminal takes
  // data, and lets the guard time run.
  void pump();
  void wake_if_grown(size_t before);
  size_t output_pending() const { return out_.size() - out_pos_; }

  std::unique_ptr<TncLink> link_;
  const std::string name_;
  const LineCallbacks cb_;
  std::string out_;  // for the terminal, from out_pos_ on
  size_t out_pos_ = 0;
  bool rts_ = true;
  TncInterpreter interpreter_;
};

}  // namespace host
