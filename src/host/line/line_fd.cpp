#include "host/line/line_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace host {

FdLine::FdLine(int fd, bool is_socket, LineCallbacks cb)
    : fd_(fd), is_socket_(is_socket), cb_(std::move(cb)) {
  writer_ = [this](const iovec* runs, int count) { return write_runs(runs, count); };
}

FdLine::~FdLine() {
  stop_io(0);
  if (event_fd_ >= 0) ::close(event_fd_);
  if (fd_ >= 0) ::close(fd_);
}

int FdLine::start_reader() {
  event_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (event_fd_ < 0) return errno;
  try {
    reader_ = std::thread([this] { reader_main(); });
  } catch (const std::system_error& e) {
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  return 0;
}

void FdLine::stop_io(int drain_ms) {
  if (io_stopped_) return;
  io_stopped_ = true;
  if (reader_.joinable()) {
    stop_.store(true);
    wake_reader();
    reader_.join();
  }
  // The last words (a disconnect command, say) should still go out, but
  // a peer that reads nothing must not hold up the end of the program.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(drain_ms);
  while (!ended() && tx_.pending() > 0) {
    TxBuffer::FlushResult r = tx_.flush(writer_);
    if (r.outcome != TxBuffer::Outcome::blocked) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = {fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
  }
  tx_.clear();
}

// ---- the program's side ------------------------------------------------------

size_t FdLine::receive(uint8_t* buf, size_t max) {
  // While RTS is low even what this side already holds waits: the queue
  // is far larger than the margin the program keeps in its ring.
  if (!rts_.load()) return 0;
  size_t n = rx_.pop(buf, max);
  // Pairs with the fence in reader_may_read: either the reader sees this
  // room, or this sees its "full" flag and wakes it.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (rx_full_.load() && rx_.room() >= kResumeRoom && rx_full_.exchange(false)) {
    update_modem_lines();
    wake_reader();
  }
  // The same fence pairs with end(): one of the two sees the queue empty
  // and the line ended.
  if (ended_.load()) go_down_if_received();
  return n;
}

bool FdLine::readable() { return rts_.load() && rx_.size() > 0; }

size_t FdLine::send(const uint8_t* data, size_t n) {
  if (ended()) return n;
  const size_t taken = tx_.push(data, n);
  if (taken == n && tx_.pending() < kHandOffBytes) [[likely]]
    return n;
  return send_when_busy(data, n, taken);
}

size_t FdLine::send_when_busy(const uint8_t* data, size_t n, size_t taken) {
  if (taken == n && tx_.room() > 0) {
    // A steady stream: the reader thread writes while the program goes
    // on queuing, so the program's thread never waits for the kernel.
    if (!handoff_.exchange(true)) wake_reader();
    return n;
  }
  flush();
  if (taken < n && !ended()) taken += tx_.push(data + taken, n - taken);
  return ended() ? n : taken;
}

size_t FdLine::tx_room() { return ended() ? tx_.capacity() : tx_.room(); }

void FdLine::flush() {
  if (ended() || tx_.pending() == 0) return;
  TxBuffer::FlushResult r = tx_.flush(writer_);
  if (r.outcome == TxBuffer::Outcome::failed) {
    end(r.error);
  } else if (r.became_blocked) {
    wake_reader();  // it watches for room and pushes the rest
  }
}

void FdLine::set_speed(uint32_t bits_per_second) { speed_ = bits_per_second; }

void FdLine::set_modem_lines(bool dtr, bool rts) {
  bool rts_changed = rts_.exchange(rts) != rts;
  dtr_.store(dtr);
  update_modem_lines();
  if (rts_changed) {
    // A reader that waits for room in a full queue reads nothing either
    // way, and receive() wakes it once there is room: a driver that
    // toggles RTS at its ring's marks costs no system call then. (The
    // reader looks at RTS again before it reads, should the flag fall
    // just as it decides.)
    if (!rx_full_.load()) wake_reader();
    if (rts && rx_.size() > 0 && cb_.wake) cb_.wake();
  }
}

std::string FdLine::down_reason() const {
  std::lock_guard<std::mutex> lock(reason_mutex_);
  return down_reason_;
}

void FdLine::drive_modem_lines(bool, bool) {}

std::string FdLine::hangup_text(int err) const {
  return err == 0 ? "the line hung up" : "the line failed: " + errno_text(err);
}

void FdLine::end(int err) {
  std::string reason = hangup_text(err);
  {
    std::lock_guard<std::mutex> lock(reason_mutex_);
    if (ended_.load()) return;
    down_reason_ = std::move(reason);
    ended_.store(true);
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  wake_reader();
  go_down_if_received();
  // The program takes what is queued, and the last of it takes the line down.
  if (cb_.wake) cb_.wake();
}

void FdLine::go_down_if_received() {
  if (rx_.size() != 0 || down_.exchange(true)) return;
  if (cb_.hangup) cb_.hangup(down_reason());
  if (cb_.wake) cb_.wake();
}

void FdLine::update_modem_lines() {
  std::lock_guard<std::mutex> lock(modem_mutex_);
  std::pair<bool, bool> lines{dtr_.load(), rts_.load() && !rx_full_.load()};
  if (modem_applied_ == lines) return;
  modem_applied_ = lines;
  drive_modem_lines(lines.first, lines.second);
}

void FdLine::wake_reader() {
  if (event_fd_ < 0) return;
  uint64_t one = 1;
  // Fails only when the counter is saturated, and then a wake is pending.
  [[maybe_unused]] ssize_t n = ::write(event_fd_, &one, sizeof one);
}

ssize_t FdLine::write_runs(const iovec* runs, int count) {
  if (!is_socket_) return ::writev(fd_, runs, count);
  msghdr msg{};
  msg.msg_iov = const_cast<iovec*>(runs);
  msg.msg_iovlen = static_cast<size_t>(count);
  return ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
}

int FdLine::pending_socket_error() const {
  if (!is_socket_) return 0;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
  return err;
}

// ---- the reader thread -------------------------------------------------------

bool FdLine::reader_may_read() {
  if (!rts_.load() && !rts_on_the_wire()) return false;
  if (rx_full_.load()) {
    if (rx_.room() < kResumeRoom || !rx_full_.exchange(false)) return false;
    update_modem_lines();
    return true;
  }
  if (rx_.room() > 0) return true;
  rx_full_.store(true);
  update_modem_lines();
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // The program may have made room just before the flag went up.
  if (rx_.room() >= kResumeRoom && rx_full_.exchange(false)) {
    update_modem_lines();
    return true;
  }
  return false;
}

void FdLine::reader_main() {
  // The far end has closed (or the device hung up): from here on the
  // reader takes everything, held back or not.
  bool far_closed = false;
  // The last read took bytes: while a peer streams, the next read finds
  // more at once, so it goes first and the poll only after a read that
  // found nothing.
  bool streaming = false;
  while (!stop_.load() && !ended()) {
    bool may_read = far_closed || reader_may_read();
    // Stored only when it changes: the flag shares a cache line with what
    // the program's thread uses on every chunk it receives.
    if (reader_waits_for_input_.load(std::memory_order_relaxed) != may_read) reader_waits_for_input_.store(may_read);
    short got = 0;
    if (streaming && may_read && !far_closed && !tx_.blocked()) {
      got = POLLIN;
    } else {
      // POLLRDHUP tells of the far end's close while nothing is read; it
      // stays set, so it is asked for only until it came.
      short events = static_cast<short>((may_read ? POLLIN : 0) | (tx_.blocked() ? POLLOUT : 0) |
                                        (is_socket_ && !far_closed ? POLLRDHUP : 0));
      pollfd fds[2] = {{fd_, events, 0}, {event_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        end(errno);
        return;
      }
      if (fds[1].revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(event_fd_, &count, sizeof count);
      }
      if (stop_.load() || ended()) return;
      got = fds[0].revents;
    }
    if (got & POLLNVAL) {
      end(EBADF);
      return;
    }
    if (got & (POLLRDHUP | POLLHUP | POLLERR)) far_closed = true;
    if ((got & POLLOUT) || (handoff_.load() && handoff_.exchange(false))) push_stalled_output();
    ReadOutcome read = ReadOutcome::nothing;
    if (far_closed || ((got & POLLIN) && may_read && (rts_.load() || rts_on_the_wire())))
      read = read_some(far_closed);
    if (read == ReadOutcome::ended) return;
    streaming = read == ReadOutcome::data;
    // Received bytes come first; a hang-up counts once nothing more can
    // be read.
    if ((got & (POLLHUP | POLLERR)) && read == ReadOutcome::nothing) {
      end(pending_socket_error());
      return;
    }
  }
}

FdLine::ReadOutcome FdLine::read_some(bool all) {
  uint8_t buf[16 * 1024];
  size_t want = all ? sizeof buf : std::min(sizeof buf, rx_.room());
  if (want == 0) return ReadOutcome::nothing;
  ssize_t n = ::read(fd_, buf, want);
  if (n > 0) {
    // Only this thread adds, so what was room is still room. The program
    // takes from a queue that holds bytes without being told (its UART
    // refills from here): news is due only when it may have found the
    // queue empty, or when RTS rises (set_modem_lines).
    bool was_empty = true;
    if (all)
      rx_.push_all(buf, static_cast<size_t>(n), &was_empty);
    else
      rx_.push(buf, static_cast<size_t>(n), &was_empty);
    if (was_empty && cb_.wake) cb_.wake();
    return ReadOutcome::data;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return ReadOutcome::nothing;
  end(n == 0 ? 0 : errno);
  return ReadOutcome::ended;
}

void FdLine::push_stalled_output() {
  const size_t before = tx_.pending();
  TxBuffer::FlushResult r = tx_.flush(writer_);
  if (r.outcome == TxBuffer::Outcome::failed) {
    end(r.error);
  } else if (tx_.pending() < before && cb_.wake) {
    // The program may be waiting for room (its UART's THR reads busy
    // while the queue is full): room is news too.
    cb_.wake();
  }
}

}  // namespace host
