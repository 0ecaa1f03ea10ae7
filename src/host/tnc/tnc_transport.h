// The connection from a radio link to its TNC (an AGW server or a KISS
// TNC on TCP or a serial device), kept open: when it drops, or cannot be
// opened, a thread of its own opens it again every kRetryMs, so that the
// TNC may restart or be plugged in again while KAVOT runs.
//
// The program's thread asks line() for the open line and learns through
// take_opened() and take_lost() that it came up or went down.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/line_open.h"

namespace host {

// Sends what `line` takes of `out` and flushes; what it did not take
// stays in `out`.
void tnc_write(Line& line, std::vector<uint8_t>& out);

class TncTransport {
 public:
  using Opener = std::function<LineResult(const LineCallbacks&)>;

  static constexpr int kRetryMs = 2000;

  // `notify` runs, on any thread, when there is news or data.
  TncTransport(Opener open, std::function<void()> notify);
  ~TncTransport();
  TncTransport(const TncTransport&) = delete;
  TncTransport& operator=(const TncTransport&) = delete;

  // The open line, or null. Program thread only; finds a line that went
  // down, closes it and starts opening again.
  Line* line();
  // True once after each time a line came up (to set it up: register a
  // call, send the KISS parameters).
  bool take_opened();
  // Why the open line went down, once after each time it did.
  std::optional<std::string> take_lost();
  // Closes the open line as lost for `reason` (the TNC's stream made no
  // sense) and opens it again.
  void drop(const std::string& reason);
  // Why the latest attempt to open failed; empty while none failed.
  std::string last_error() const;
  // No line is open and no attempt has failed yet: the first is still
  // going on.
  bool first_try() const;

 private:
  void opener_main();

  const Opener open_;
  const std::function<void()> notify_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool want_line_ = true;  // the opener is to open one
  std::unique_ptr<Line> line_;
  bool opened_ = false;
  std::optional<std::string> lost_;
  std::string error_;
  std::thread opener_;
};

}  // namespace host
