// A TCP socket bound to 127.0.0.1 on a free port, listening or not, for
// tests that play the far end of a network line.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace test {

class LoopbackListener {
 public:
  int fd = -1;
  uint16_t port = 0;  // 0 when binding failed

  // Not listening, the port is bound but refuses connections.
  explicit LoopbackListener(bool listening, int backlog = 1) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    if (listening) ::listen(fd, backlog);
  }
  ~LoopbackListener() {
    if (fd >= 0) ::close(fd);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // The next connection, non-blocking, or -1 when none came within
  // `wait_ms` (by default as long as the line tests wait for anything).
  int accept_one(int wait_ms = 10000) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) != 1) return -1;
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
  std::string where() const { return "127.0.0.1:" + std::to_string(port); }
};

}  // namespace test
