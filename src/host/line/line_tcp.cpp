/*
 * Resolves a host name, tries its addresses in turn until one connects, and gives the socket to
 * FdLine. The sockets are non-blocking from the start, which lets connect_before() limit the wait
 * and is what FdLine needs later.
 */
#include "host/line/line_tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace host {

namespace {

constexpr int kCloseDrainMs = 1000;

// Connects a non-blocking socket to `addr` before `deadline`: the socket,
// or -1 with `err` set (ETIMEDOUT when the time ran out).
int connect_before(const addrinfo& addr, std::chrono::steady_clock::time_point deadline,
                   int& err) {
  int fd = ::socket(addr.ai_family, addr.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    addr.ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (::connect(fd, addr.ai_addr, addr.ai_addrlen) == 0) return fd;
  err = errno;
  // After EINTR the connection goes on being made in the background, as after EINPROGRESS, so both
  // wait in poll() instead of calling connect() again. Any other error leaves the loop and closes
  // the socket.
  while (err == EINPROGRESS || err == EINTR) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than one whole millisecond left counts as time run out.
    if (left.count() <= 0) {
      err = ETIMEDOUT;
      break;
    }
    pollfd p = {fd, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0) {
      err = errno;
      continue;
    }
    if (r == 0) continue;  // the loop notices the deadline
    // POLLOUT only says that the attempt is over; SO_ERROR tells how it went, with 0 for
    // connected.
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0) return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

LineResult TcpLine::open(const std::string& host, uint16_t port, const LineCallbacks& cb) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  // errno goes along because for EAI_SYSTEM the real cause is there.
  if (gai != 0) return LineError{resolve_error(host, gai, errno)};

  // One deadline for the whole list, begun after the name is resolved: if the first address is
  // refused after 4 s, the second has 6 s left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
  int fd = -1;
  // Each failed attempt overwrites this, so the message tells of the last address tried.
  int err = ECONNREFUSED;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next)
    fd = connect_before(*a, deadline, err);
  ::freeaddrinfo(found);
  if (fd < 0) return LineError{connect_error(host, port, err, kConnectTimeoutSeconds)};

  // Keystrokes go out as typed, not gathered by Nagle's algorithm.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::unique_ptr<TcpLine> line(new TcpLine(fd, host, port, cb));
  if (int e = line->start_reader(); e != 0)
    return LineError{connect_error(host, port, e, kConnectTimeoutSeconds)};
  return std::unique_ptr<Line>(std::move(line));
}

TcpLine::TcpLine(int fd, std::string host, uint16_t port, LineCallbacks cb)
    : FdLine(fd, true, std::move(cb)), host_(std::move(host)), port_(port) {}

TcpLine::~TcpLine() { stop_io(kCloseDrainMs); }

std::string TcpLine::name() const { return endpoint_text(host_, port_); }

std::string TcpLine::hangup_text(int err) const { return tcp_hangup(host_, port_, err); }

}  // namespace host
