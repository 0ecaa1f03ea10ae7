// Key reader thread. It polls the terminal and a pipe of its own: the pipe
// wakes it to pause (before a child program takes the terminal) or quit.
// Only this thread calls into libtermkey while it runs; pause() makes it
// park first, so termkey_stop/start run on the caller's thread safely.
#include "host/terminal/key_input.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <stdexcept>
#include <vector>

namespace host {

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
  if (pipe2(poke_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    termkey_destroy(tk_);
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
}

KeyInput::~KeyInput() {
  stop();
  termkey_destroy(tk_);
  close(poke_pipe_[0]);
  close(poke_pipe_[1]);
}

void KeyInput::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void KeyInput::poke() {
  const char b = 0;
  // A full pipe already holds a wake-up.
  if (write(poke_pipe_[1], &b, 1) < 0 && errno != EAGAIN) return;
}

void KeyInput::pause() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (pause_wanted_) return;
  pause_wanted_ = true;
  cv_.notify_all();  // a reader parked after losing the terminal
  poke();            // a reader in poll()
  cv_.wait(lock, [this] { return paused_ || quit_ || finished_; });
  lock.unlock();
  // Back to the terminal's normal keypad mode for the child.
  termkey_stop(tk_);
}

void KeyInput::resume() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pause_wanted_) return;
  }
  termkey_start(tk_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pause_wanted_ = false;
  }
  cv_.notify_all();
}

void KeyInput::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  poke();
  if (thread_.joinable()) thread_.join();
  if (tk_ && termkey_is_started(tk_)) termkey_stop(tk_);
}

bool KeyInput::next(pc::KeyEvent& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return false;
  key = queue_.front();
  queue_.pop_front();
  return true;
}

bool KeyInput::ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  return gone_ && queue_.empty();
}

void KeyInput::run() {
  run_loop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  cv_.notify_all();
}

void KeyInput::run_loop() {
  bool want_force = false;
  std::vector<pc::KeyEvent> keys;
  std::string typed;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (quit_) return;
      if (pause_wanted_) {
        paused_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !pause_wanted_ || quit_; });
        paused_ = false;
        // A sequence cut short by the pause was the child's.
        replies_.clear();
        continue;
      }
      if (gone_) {
        // Nothing more will come; wait for the end.
        cv_.wait(lock, [this] { return quit_ || pause_wanted_; });
        continue;
      }
    }

    pollfd fds[2] = {{fd_, POLLIN, 0}, {poke_pipe_[0], POLLIN, 0}};
    const int timeout_ms = (want_force || replies_.holding()) ? termkey_get_waittime(tk_) : -1;
    const int n = poll(fds, 2, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      lose_terminal();
      return;
    }
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (read(poke_pipe_[0], buf, sizeof buf) > 0) {
      }
      continue;
    }

    // We read the terminal ourselves rather than through libtermkey: the
    // terminal's own replies come out before it parses them, and an end
    // of the terminal is seen even when libtermkey could not start again
    // on it (after a child program, once the terminal has gone).
    bool force = false;
    bool lost = false;
    typed.clear();
    if (n == 0) {
      force = true;
      replies_.flush(typed);
    } else if (fds[0].revents & POLLIN) {
      char buf[256];
      const ssize_t got = read(fd_, buf, sizeof buf);
      if (got > 0)
        replies_.feed(std::string_view(buf, static_cast<size_t>(got)), typed);
      else if (got == 0 || (errno != EAGAIN && errno != EINTR))
        lost = true;
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      lost = true;
    }
    if (lost) replies_.flush(typed);

    keys.clear();
    // libtermkey's buffer holds 256 bytes: what does not fit goes in once
    // the keys before it have been taken out. A buffer full of one
    // unfinished sequence (it refuses more) is taken as it stands.
    for (size_t done = 0; done < typed.size();) {
      size_t pushed = termkey_push_bytes(tk_, typed.data() + done, typed.size() - done);
      if (pushed == static_cast<size_t>(-1)) pushed = 0;
      done += pushed;
      if (done < typed.size()) decoder_.take_keys(pushed == 0, keys);
    }
    const KeyDecoder::Taken taken = decoder_.take_keys(force || lost, keys);
    want_force = taken == KeyDecoder::Taken::wait_more;
    if (!keys.empty()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.insert(queue_.end(), keys.begin(), keys.end());
      }
      if (wake_) wake_();
    }
    if (lost) lose_terminal();
  }
}

void KeyInput::lose_terminal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return;
    gone_ = true;
  }
  if (gone_cb_) gone_cb_();
  if (wake_) wake_();
}

}  // namespace host
