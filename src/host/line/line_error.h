// Why a line cannot be opened or went down, in plain words with what to
// do about it. Every sentence a user may see about the line is made here.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct LineError {
  std::string text;
};

// The system's text for an errno value ("Permission denied").
std::string errno_text(int err);

// open() of a device failed with `err`.
std::string device_open_error(const std::string& device, int err);
// Another program holds the device (TIOCEXCL busy or flock taken).
std::string device_busy_error(const std::string& device);
// The path opened but is not a terminal device.
std::string not_a_tty_error(const std::string& device);
// Setting up the device (termios) failed with `err`.
std::string device_setup_error(const std::string& device, int err);
// The device refused a speed.
std::string speed_error(const std::string& device, uint32_t bits_per_second, int err);

// Creating a pty or its link failed.
std::string pty_error(int err);
std::string pty_link_error(const std::string& link, const std::string& slave, int err);
std::string pty_link_exists_error(const std::string& link);

// "host:port", with an IPv6 address in brackets.
std::string endpoint_text(const std::string& host, uint16_t port);
// getaddrinfo failed: `gai` is its result, `err` errno for EAI_SYSTEM.
std::string resolve_error(const std::string& host, int gai, int err);
// connect() failed with `err`; ETIMEDOUT also stands for our own limit.
std::string connect_error(const std::string& host, uint16_t port, int err, int timeout_s);

// An open line went down: err 0 means the far end closed it or hung up
// (end of file, POLLHUP), otherwise the errno that ended it.
std::string device_hangup(const std::string& device, int err);
std::string pty_hangup(const std::string& slave, int err);
std::string tcp_hangup(const std::string& host, uint16_t port, int err);

}  // namespace host
