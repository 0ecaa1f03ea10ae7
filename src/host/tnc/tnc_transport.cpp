/*
 * Keeps one line open from a thread of its own. The opener sleeps until want_line_ is set, opens
 * without holding the mutex, stores the line and notifies. The program's thread then picks up the
 * line and the news, and when line() or drop() gives a line up, setting want_line_ wakes the
 * opener again. The mutex guards all of this shared state.
 */
#include "host/tnc/tnc_transport.h"

#include <chrono>
#include <utility>

namespace host {

void tnc_write(Line& line, std::vector<uint8_t>& out) {
  size_t sent = 0;
  while (sent < out.size()) {
    const size_t k = line.send(out.data() + sent, out.size() - sent);
    if (k == 0) break;
    sent += k;
  }
  out.erase(out.begin(), out.begin() + static_cast<long>(sent));
  line.flush();
}

TncTransport::TncTransport(Opener open, std::function<void()> notify)
    : open_(std::move(open)), notify_(std::move(notify)) {
  opener_ = std::thread([this] { opener_main(); });
}

// The join waits for an attempt already inside open_, as stop_ is looked at only after it returns;
// notify_ may still run until then.
TncTransport::~TncTransport() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  opener_.join();
  line_.reset();  // stops its reader before the callbacks' target goes
}

void TncTransport::opener_main() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    wake_.wait(lock, [this] { return stop_ || want_line_; });
    if (stop_) break;
    lock.unlock();
    LineCallbacks cb;
    cb.wake = notify_;
    cb.hangup = [n = notify_](const std::string&) { n(); };
    LineResult opened = open_(cb);
    lock.lock();
    if (auto* line = std::get_if<std::unique_ptr<Line>>(&opened)) {
      line_ = std::move(*line);
      want_line_ = false;
      opened_ = true;
      error_.clear();
      lock.unlock();
      notify_();
      lock.lock();
      continue;
    }
    const std::string error = std::get<LineError>(opened).text;
    // Only a changed text is news: the same failure every 2000 ms notifies once. A successful open
    // clears error_, so that text counts as new afterwards.
    const bool news = error != error_;
    error_ = error;
    if (news) {
      lock.unlock();
      notify_();
      lock.lock();
    }
    wake_.wait_for(lock, std::chrono::milliseconds(kRetryMs), [this] { return stop_; });
  }
}

// Finding the line down destroys it, so a pointer from an earlier call must not be kept; ask again
// before each use.
Line* TncTransport::line() {
  std::unique_ptr<Line> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!line_ || !line_->down()) return line_.get();
    lost_ = line_->down_reason();
    gone = std::move(line_);
    want_line_ = true;
  }
  wake_.notify_all();
  return nullptr;  // `gone` closes outside the lock
}

void TncTransport::drop(const std::string& reason) {
  std::unique_ptr<Line> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!line_) return;
    lost_ = reason;
    gone = std::move(line_);
    want_line_ = true;
  }
  wake_.notify_all();
}

bool TncTransport::take_opened() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(opened_, false);
}

std::optional<std::string> TncTransport::take_lost() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(lost_, std::nullopt);
}

std::string TncTransport::last_error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace host

namespace host {

bool TncTransport::first_try() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !line_ && error_.empty() && !lost_;
}

}  // namespace host
