/*
 * Joins a command interpreter to a link and presents the pair as a serial line. Bytes from send()
 * go into the interpreter, whose output collects in out_, and receive() drains that from out_pos_.
 * Link news moves only when receive() or readable() runs pump(), so the owner must keep calling
 * them after a wake.
 */
#include "host/tnc/line_tnc.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "host/line/line_error.h"
#include "host/tnc/agw_link.h"
#include "host/tnc/kiss_link.h"
#include "host/tnc/telnet_link.h"

namespace host {

LineResult TncLine::open(const LineSpec& spec, const LineCallbacks& cb) {
  // Copies the wake function, as the link keeps the callback after open() returns.
  auto notify = [wake = cb.wake] {
    if (wake) wake();
  };
  std::unique_ptr<TncLink> link;
  std::string name;
  switch (spec.kind) {
    case LineSpec::Kind::agw:
      link = std::make_unique<AgwLink>(spec.host, spec.port, notify);
      name = "agw:" + endpoint_text(spec.host, spec.port);
      break;
    case LineSpec::Kind::kiss_tcp:
      link = KissLink::over_tcp(spec.host, spec.port, notify);
      name = "kiss:" + endpoint_text(spec.host, spec.port);
      break;
    case LineSpec::Kind::kiss_device:
      link = KissLink::over_device(spec.path, notify);
      name = "kiss:" + spec.path;
      break;
    default:
      link = std::make_unique<TelnetLink>(spec.host, spec.port, notify);
      name = endpoint_text(spec.host, spec.port);
      break;
  }
  auto clock = [] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
  };
  return std::unique_ptr<Line>(new TncLine(std::move(link), std::move(name), cb, clock));
}

// interpreter_ is declared last because it refers to *link_ and writes to out_, which must exist
// before start() runs.
TncLine::TncLine(std::unique_ptr<TncLink> link, std::string name, LineCallbacks cb,
                 TncInterpreter::Clock clock)
    : link_(std::move(link)),
      name_(std::move(name)),
      cb_(std::move(cb)),
      interpreter_(
          *link_,
          [this](const uint8_t* data, size_t n) {
            out_.append(reinterpret_cast<const char*>(data), n);
          },
          std::move(clock)) {
  interpreter_.start();
}

TncLine::~TncLine() {
  // The link goes first: it closes the connection and stops its threads.
  link_->disconnect();
}

void TncLine::pump() {
  interpreter_.tick();
  if (!rts_ || !link_->pending()) return;
  const size_t pending = output_pending();
  // The budget is what is left below the mark: with 6000 bytes pending, the link may hand over
  // 10384.
  if (pending < kOutputHigh) link_->deliver(interpreter_, kOutputHigh - pending);
}

size_t TncLine::receive(uint8_t* buf, size_t max) {
  pump();
  if (!rts_) return 0;
  const size_t n = std::min(max, output_pending());
  if (n == 0) return 0;
  std::memcpy(buf, out_.data() + out_pos_, n);
  out_pos_ += n;
  // Read bytes are skipped, not erased, so small reads do not shift the string each time; it is
  // cut once empty or after 16 KiB.
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  } else if (out_pos_ >= kOutputHigh) {
    out_.erase(0, out_pos_);
    out_pos_ = 0;
  }
  return n;
}

bool TncLine::readable() {
  pump();
  return rts_ && output_pending() > 0;
}

size_t TncLine::send(const uint8_t* data, size_t n) {
  const size_t before = output_pending();
  const size_t taken = interpreter_.input(data, n);
  wake_if_grown(before);
  return taken;
}

size_t TncLine::tx_room() { return interpreter_.input_room(); }

void TncLine::flush() {
  const size_t before = output_pending();
  // The tick may produce output, so growth is measured around it.
  interpreter_.tick();
  wake_if_grown(before);
  link_->flush();
}

void TncLine::wake_if_grown(size_t before) {
  // The echo and the replies are news too, for a program about to idle.
  if (output_pending() > before && cb_.wake) cb_.wake();
}

void TncLine::set_modem_lines(bool, bool rts) {
  // Only a change reaches the link, so repeated calls with the same RTS cost nothing.
  if (rts == rts_) return;
  rts_ = rts;
  link_->hold(!rts);
}

}  // namespace host
