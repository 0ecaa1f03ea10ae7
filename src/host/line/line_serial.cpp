/*
 * Opens a tty for this program alone, makes it raw and drives its speed and modem lines, while
 * FdLine moves the bytes. open() locks the device before it changes anything and saves the old
 * settings, which the destructor puts back after the output has had its time to leave. Whether the
 * device answers TIOCMGET is found out once, at open; without modem lines, cts() has no answer and
 * drive_modem_lines() does nothing.
 */
#include "host/line/line_serial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/line/termios2_speed.h"

namespace host {

namespace {

// Our buffer into the kernel, then the kernel's out of the port: a close
// with output left waits for it (up to half a minute by default), so
// whatever is not out by then is dropped.
constexpr int kCloseDrainMs = 1000;
// Starts after stop_io() has returned, so the two waits add up to about two seconds at worst.
constexpr std::chrono::milliseconds kKernelDrain{1000};

// A B constant need not equal its rate as a number, hence the table.
struct StandardSpeed {
  uint32_t bps;
  speed_t code;
};
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Exact matches only: 9600 gives B9600, 31250 gives nothing and is left to termios2.
std::optional<speed_t> standard_speed(uint32_t bps) {
  for (const StandardSpeed& s : kStandardSpeeds)
    if (s.bps == bps) return s.code;
  return std::nullopt;
}

// 8 data bits, no parity, one stop bit; nothing translated, no flow
// control by the kernel (the program watches CTS itself).
termios raw_8n1(const termios& from) {
  // Starts from the device's own settings, so what is not changed below, the speed included, stays
  // as it was.
  termios t = from;
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  // With VMIN 0 a read that finds nothing would return 0, just like end of file; with 1 it fails
  // with EAGAIN on this non-blocking descriptor.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// `exclusive` says that TIOCEXCL was set here. That mode belongs to the tty, not to the
// descriptor, so it is taken back before the close.
LineError fail(int fd, bool exclusive, const std::string& text) {
  if (exclusive) ::ioctl(fd, TIOCNXCL);
  ::close(fd);
  return LineError{text};
}

}  // namespace

LineResult SerialLine::open(const std::string& path, const LineCallbacks& cb) {
  // O_NONBLOCK also keeps the open itself from waiting for a carrier.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LineError{device_open_error(path, errno)};
  if (!::isatty(fd)) return fail(fd, false, not_a_tty_error(path));
  // The lock first: if another program holds it, its exclusive mode must
  // stay as it was.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    return fail(fd, false, err == EWOULDBLOCK ? device_busy_error(path)
                                              : device_setup_error(path, err));
  }
  // The flock only stops programs that ask for it; this makes later opens by ordinary users fail
  // as well.
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(fd, false, device_setup_error(path, errno));
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return fail(fd, true, device_setup_error(path, errno));
  termios raw = raw_8n1(saved);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    // Kept, because putting the old settings back may overwrite errno.
    int err = errno;
    ::tcsetattr(fd, TCSANOW, &saved);
    return fail(fd, true, device_setup_error(path, err));
  }
  int bits = 0;
  bool has_modem_lines = ::ioctl(fd, TIOCMGET, &bits) == 0;

  std::unique_ptr<SerialLine> line(new SerialLine(fd, path, saved, has_modem_lines, cb));
  if (int err = line->start_reader(); err != 0) return LineError{device_setup_error(path, err)};
  return std::unique_ptr<Line>(std::move(line));
}

SerialLine::SerialLine(int fd, std::string path, const termios& saved, bool has_modem_lines,
                       LineCallbacks cb)
    : FdLine(fd, false, std::move(cb)),
      path_(std::move(path)),
      saved_(saved),
      has_modem_lines_(has_modem_lines) {}

SerialLine::~SerialLine() {
  // The order matters: our buffer goes to the kernel, the kernel's goes out of the port, the rest
  // is flushed, and only then do the lines drop and the old settings return. A change of speed any
  // earlier would garble bytes still being sent.
  stop_io(kCloseDrainMs);
  if (!ended()) drain_kernel_output(std::chrono::steady_clock::now() + kKernelDrain);
  ::tcflush(fd(), TCOFLUSH);
  if (has_modem_lines_) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd(), TIOCMBIC, &lines);
  }
  ::tcsetattr(fd(), TCSANOW, &saved_);
  ::ioctl(fd(), TIOCNXCL);
}

void SerialLine::drain_kernel_output(std::chrono::steady_clock::time_point deadline) {
  int queued = 0;
  // Polled rather than left to tcdrain(), which has no time limit. An ioctl error ends the wait
  // too.
  while (::ioctl(fd(), TIOCOUTQ, &queued) == 0 && queued > 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void SerialLine::set_speed(uint32_t bits_per_second) {
  if (bits_per_second == 0 || bits_per_second == speed() || ended()) return;
  FdLine::set_speed(bits_per_second);
  int err = 0;
  // 115200 is in the table and goes through termios; 31250 is not and goes through termios2. Both
  // ways read the current settings first, so the raw mode survives.
  if (std::optional<speed_t> code = standard_speed(bits_per_second)) {
    termios t{};
    if (::tcgetattr(fd(), &t) != 0 || ::cfsetspeed(&t, *code) != 0 ||
        ::tcsetattr(fd(), TCSANOW, &t) != 0)
      err = errno;
  } else {
    err = termios2_set_speed(fd(), bits_per_second);
  }
  if (err != 0 && callbacks().error) callbacks().error(speed_error(path_, bits_per_second, err));
}

std::optional<bool> SerialLine::cts() {
  if (!has_modem_lines_) return std::nullopt;
  auto now = std::chrono::steady_clock::now();
  // After a read at 0 ms, a call at 4 ms gets the stored answer and one at 10 ms asks again. A
  // failed ioctl keeps the last value, at first true, and also waits for the next refresh.
  if (!cts_read_at_ || now - *cts_read_at_ >= kCtsRefresh) {
    int bits = 0;
    if (::ioctl(fd(), TIOCMGET, &bits) == 0) cts_ = (bits & TIOCM_CTS) != 0;
    cts_read_at_ = now;
  }
  return cts_;
}

void SerialLine::drive_modem_lines(bool dtr, bool peer_may_send) {
  if (!has_modem_lines_) return;
  // Each line lands in exactly one mask: DTR on with the peer held back gives raise = DTR, drop =
  // RTS. The two ioctls touch only the bits named, so other outputs keep their state.
  int raise = (dtr ? TIOCM_DTR : 0) | (peer_may_send ? TIOCM_RTS : 0);
  int drop = (dtr ? 0 : TIOCM_DTR) | (peer_may_send ? 0 : TIOCM_RTS);
  // A failure means the device is gone; the reader reports that.
  if (raise != 0) ::ioctl(fd(), TIOCMBIS, &raise);
  if (drop != 0) ::ioctl(fd(), TIOCMBIC, &drop);
}

std::string SerialLine::hangup_text(int err) const { return device_hangup(path_, err); }

}  // namespace host
