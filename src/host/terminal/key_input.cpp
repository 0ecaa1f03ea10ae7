// Key reader on the program's thread. Only that thread calls into
// libtermkey, so a pause for a child program needs no hand-shake: the
// terminal is simply not read until resume().
#include "host/terminal/key_input.h"

#include <langinfo.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace host {

namespace {
int64_t monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
}  // namespace

int key_input_termkey_flags() {
  // ncurses puts the terminal in raw mode and switches it back for child
  // programs and at the end, so libtermkey must leave termios alone.
  int flags = TERMKEY_FLAG_CTRLC | TERMKEY_FLAG_NOTERMIOS;
  const char* codeset = nl_langinfo(CODESET);
  flags |= (codeset && std::strcmp(codeset, "UTF-8") == 0) ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW;
  return flags;
}

KeyInput::KeyInput(int fd, std::function<void()> wake, std::function<void()> gone)
    : fd_(fd), wake_(std::move(wake)), gone_cb_(std::move(gone)), decoder_(nullptr) {
  tk_ = termkey_new(fd_, key_input_termkey_flags());
  if (!tk_) throw std::runtime_error(std::string("cannot read keys from the terminal: ") + std::strerror(errno));
  termkey_set_waittime(tk_, kEscapeWaitMs);
  decoder_ = KeyDecoder(tk_);
}

KeyInput::~KeyInput() {
  stop();
  termkey_destroy(tk_);
}

int KeyInput::decide_within_ms() const {
  if (decide_at_us_ == kNever || wait_fd() < 0) return -1;
  // Rounded up, so that the wait does not end just before the time.
  return static_cast<int>(std::clamp<int64_t>((decide_at_us_ - monotonic_us() + 999) / 1000, 0, INT32_MAX));
}

void KeyInput::pause() {
  if (paused_) return;
  paused_ = true;
  // Back to the terminal's normal keypad mode for the child.
  if (termkey_is_started(tk_)) termkey_stop(tk_);
}

void KeyInput::resume() {
  if (!paused_ || stopped_) return;
  termkey_start(tk_);
  paused_ = false;
  // A sequence cut short by the pause was the child's.
  replies_.clear();
  last_look_us_ = 0;
}

void KeyInput::stop() {
  stopped_ = true;
  paused_ = true;
  if (tk_ && termkey_is_started(tk_)) termkey_stop(tk_);
}

bool KeyInput::next(pc::KeyEvent& key) {
  if (queue_head_ == queue_.size()) {
    if (wait_fd() < 0) return false;
    look_now();
    if (queue_head_ == queue_.size()) return false;
  }
  key = queue_[queue_head_++];
  if (queue_head_ == queue_.size()) {
    queue_.clear();
    queue_head_ = 0;
  }
  return true;
}

bool KeyInput::ended() { return gone_ && queue_head_ == queue_.size(); }

// The program asks for a key while no wait has looked at the terminal
// lately: it is busy, so look without waiting.
void KeyInput::look_now() {
  const int64_t now = monotonic_us();
  if (now - last_look_us_ < kBusyLookMs * 1000 && now < decide_at_us_) return;
  pollfd p{fd_, POLLIN, 0};
  const int n = poll(&p, 1, 0);
  if (n < 0) {
    last_look_us_ = now;
    if (errno != EINTR) lose_terminal();
    return;
  }
  take_input(n > 0 ? p.revents : 0);
}

void KeyInput::take_input(short revents) {
  if (wait_fd() < 0) return;
  const int64_t now = monotonic_us();
  last_look_us_ = now;
  // We read the terminal ourselves rather than through libtermkey: the
  // terminal's own replies come out before it parses them, and an end
  // of the terminal is seen even when libtermkey could not start again
  // on it (after a child program, once the terminal has gone).
  typed_.clear();
  bool lost = false;
  bool force = false;
  if (revents & POLLIN) {
    char buf[256];
    const ssize_t got = read(fd_, buf, sizeof buf);
    if (got > 0 && take_plain(buf, static_cast<size_t>(got))) return;
    if (got > 0)
      replies_.feed(std::string_view(buf, static_cast<size_t>(got)), typed_);
    else if (got == 0 || (errno != EAGAIN && errno != EINTR))
      lost = true;
    else
      return;
  } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    lost = true;
  } else if (decide_at_us_ <= now) {
    force = true;
    replies_.flush(typed_);
  } else {
    return;
  }
  if (lost) replies_.flush(typed_);
  const bool waiting = decode(typed_, force || lost);
  decide_at_us_ = waiting ? now + int64_t{termkey_get_waittime(tk_)} * 1000 : kNever;
  if (!keys_.empty()) {
    queue_.insert(queue_.end(), keys_.begin(), keys_.end());
    if (wake_) wake_();
  }
  if (lost) lose_terminal();
}

// Typed characters alone, with no sequence or reply begun before them,
// are their own keys: queued without the reply filter and the parser,
// which would give the same.
bool KeyInput::take_plain(const char* bytes, size_t n) {
  if (decide_at_us_ != kNever || replies_.holding()) return false;
  const size_t before = queue_.size();
  for (size_t i = 0; i < n; ++i) {
    const std::optional<pc::KeyEvent> key = plain_byte_keystroke(static_cast<unsigned char>(bytes[i]));
    if (!key) {
      queue_.resize(before);
      return false;
    }
    queue_.push_back(*key);
  }
  if (wake_) wake_();
  return true;
}

bool KeyInput::decode(const std::string& typed, bool force) {
  keys_.clear();
  // libtermkey's buffer holds 256 bytes: what does not fit goes in once
  // the keys before it have been taken out. A buffer full of one
  // unfinished sequence (it refuses more) is taken as it stands.
  for (size_t done = 0; done < typed.size();) {
    size_t pushed = termkey_push_bytes(tk_, typed.data() + done, typed.size() - done);
    if (pushed == static_cast<size_t>(-1)) pushed = 0;
    done += pushed;
    if (done < typed.size()) decoder_.take_keys(pushed == 0, keys_);
  }
  const KeyDecoder::Taken taken = decoder_.take_keys(force, keys_);
  return taken == KeyDecoder::Taken::wait_more || replies_.holding();
}

void KeyInput::lose_terminal() {
  if (gone_) return;
  gone_ = true;
  decide_at_us_ = kNever;
  if (gone_cb_) gone_cb_();
  if (wake_) wake_();
}

}  // namespace host
