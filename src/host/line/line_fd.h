// What the lines on a file descriptor share: a reader thread that moves
// received bytes into a bounded queue and pushes stalled output, the
// transmit buffer, RTS as "stop reading", and hang-up detection.
//
// The reader polls the descriptor and an eventfd that the program's
// thread signals whenever something the reader decides on changes (RTS
// raised, room made in a full queue, output stalled, stop). It reads only
// while RTS is high and the queue has room, so when the program holds
// the peer back the kernel's buffers fill and the peer waits.
//
// A hang-up is the carrier dropping after the last byte. Once the far end
// has closed (seen even while nothing is read: POLLRDHUP, POLLHUP), it
// can send nothing more and need not be held back, so the reader takes
// all the kernel still holds into the queue, which grows for it. The line
// ends there, but it goes down (and tells the host) only once the program
// has received every byte of the queue.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/line_open.h"
#include "host/line/line_rx_queue.h"
#include "host/line/tx_buffer.h"

namespace host {

class FdLine : public Line {
 public:
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  // Final, so that these calls of each other per byte are direct.
  size_t receive(uint8_t* buf, size_t max) final;
  bool readable() final;
  // Once the far end has gone, bytes are taken and dropped: nobody is there.
  size_t send(const uint8_t* data, size_t n) final;
  size_t tx_room() final;
  void flush() final;
  void set_speed(uint32_t bits_per_second) override;
  void set_modem_lines(bool dtr, bool rts) override;
  std::optional<bool> cts() override { return std::nullopt; }

  // Gone, and every byte received before taken by the program.
  bool down() const final { return down_.load(std::memory_order_acquire); }
  std::string down_reason() const override;
  // Gone: nothing more comes; what was received may still wait.
  bool ended() const { return ended_.load(std::memory_order_acquire); }

  // For tests: whether the reader, in its latest wait, waits for input
  // (false once it has seen RTS low or a full queue).
  bool reader_waits_for_input() const { return reader_waits_for_input_.load(); }

  // Receive queue: reading stops when it is full and starts again once
  // this much room is free, so the reader does not wake per byte.
  static constexpr size_t kResumeRoom = 16 * 1024;

 protected:
  // The line takes over `fd` (non-blocking) and closes it at the end.
  FdLine(int fd, bool is_socket, LineCallbacks cb);

  // Starts the reader once the derived line is set up; 0 or an errno.
  int start_reader();
  // Stops the reader and writes what is still queued, waiting at most
  // `drain_ms` for the kernel to take it. Every derived destructor calls
  // it first, so that the reader never runs a hook of a dead object.
  void stop_io(int drain_ms);

  int fd() const { return fd_; }
  uint32_t speed() const { return speed_; }
  const LineCallbacks& callbacks() const { return cb_; }

  // Whether the peer may send: the program's RTS and room in the queue.
  // Called (under a lock, on either thread) whenever DTR or that changes;
  // a serial device drives its real lines here.
  virtual void drive_modem_lines(bool dtr, bool peer_may_send);
  // The sentence for a hang-up: err 0 for end of file or POLLHUP.
  virtual std::string hangup_text(int err) const;
  // True when the program's RTS reaches the peer on a wire of its own:
  // then the reader goes on taking what the kernel holds while RTS is
  // low (into the bounded queue), and a device that vanishes cannot take
  // it along (a tty's hang-up drops its unread input).
  virtual bool rts_on_the_wire() const { return false; }

  // The far end is gone (err 0 for an orderly close): nothing more is
  // read or sent. The line goes down once the queue is empty.
  void end(int err);

 private:
  enum class ReadOutcome { data, nothing, ended };
  void reader_main();
  // `all`: the far end has closed, so take what the kernel holds
  // whatever RTS and the queue's room say.
  ReadOutcome read_some(bool all);
  void go_down_if_received();
  // The rest of send() once this much is queued or the queue is full:
  // kept out of its way, as the UART sends one byte at a time.
  static constexpr size_t kHandOffBytes = 16 * 1024;
  [[gnu::noinline]] size_t send_when_busy(const uint8_t* data, size_t n, size_t taken);
  void push_stalled_output();
  void wake_reader();
  bool reader_may_read();
  void update_modem_lines();
  ssize_t write_runs(const iovec* runs, int count);
  int pending_socket_error() const;

  int fd_;
  const bool is_socket_;
  const LineCallbacks cb_;
  int event_fd_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reader_waits_for_input_{false};
  bool io_stopped_ = false;

  RxQueue rx_;
  TxBuffer tx_;
  TxBuffer::Writer writer_;
  std::atomic<bool> rx_full_{false};  // reading stopped until kResumeRoom
  std::atomic<bool> handoff_{false};  // the reader thread is to write what is queued

  std::mutex modem_mutex_;
  std::atomic<bool> dtr_{true};
  std::atomic<bool> rts_{true};  // the program's RTS; high until it says
  std::optional<std::pair<bool, bool>> modem_applied_;
  uint32_t speed_ = 0;

  std::atomic<bool> ended_{false};
  std::atomic<bool> down_{false};
  mutable std::mutex reason_mutex_;
  std::string down_reason_;
};

}  // namespace host
