/*
 * Turns an error number and the name of a device, pty or host into one finished sentence for the
 * user. errno_text() supplies the system's wording, and failures to open a device, find a host or
 * connect add a hint in parentheses where the error points to a likely cause. The hangup functions
 * take 0 as an end without an error. Error numbers come in as arguments, so a caller has to save
 * errno before another call changes it.
 */
#include "host/line/line_error.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace host {

// The result is copied into the returned string before buf goes out of scope. No buffer is shared,
// so several threads may call this at once.
std::string errno_text(int err) {
  char buf[256];
  // GNU strerror_r: returns the text, which may or may not be in buf.
  return strerror_r(err, buf, sizeof buf);
}

namespace {

bool starts_with(const std::string& s, const char* prefix) {
  // With position 0, rfind can match only at the start and does not search the rest of the string.
  return s.rfind(prefix, 0) == 0;
}

// What to do when a device is not there: USB adapters come and go, the
// built-in ports have fixed names.
std::string missing_device_hint(const std::string& device) {
  if (starts_with(device, "/dev/ttyUSB") || starts_with(device, "/dev/ttyACM"))
    return " (is the TNC plugged in? see ls /dev/ttyUSB* /dev/ttyACM*)";
  return " (is the name right and the TNC plugged in? see ls /dev/ttyS* /dev/ttyUSB* "
         "/dev/ttyACM*)";
}

}  // namespace

std::string device_open_error(const std::string& device, int err) {
  std::string text = "cannot open " + device + ": " + errno_text(err);
  switch (err) {
    case ENOENT:
    case ENODEV:
      return text + missing_device_hint(device);
    case EACCES:
    case EPERM:
      return text +
             " (add your user to the dialout group: sudo usermod -aG dialout $USER, "
             "then log in again)";
    case EBUSY:
      // Drops the text built above, so a busy open reads the same as a lock reported through
      // device_busy_error().
      return device_busy_error(device);
    case EIO:
    case ENXIO:
      return text + " (no serial port hardware answers there; see dmesg | grep tty)";
    default:
      return text;
  }
}

std::string device_busy_error(const std::string& device) {
  return device + " is in use by another program (it is locked)";
}

std::string not_a_tty_error(const std::string& device) {
  return "cannot use " + device + ": it is not a serial device";
}

std::string device_setup_error(const std::string& device, int err) {
  return "cannot set up " + device + ": " + errno_text(err);
}

std::string speed_error(const std::string& device, uint32_t bits_per_second, int err) {
  return "cannot set " + device + " to " + std::to_string(bits_per_second) +
         " bits per second: " + errno_text(err) +
         " (choose a speed the device supports in the settings)";
}

std::string pty_error(int err) { return "cannot create a pty: " + errno_text(err); }

std::string pty_link_error(const std::string& link, const std::string& slave, int err) {
  return "cannot make the link " + link + " to " + slave + ": " + errno_text(err);
}

std::string pty_link_exists_error(const std::string& link) {
  return "cannot make the link " + link +
         ": something other than a link is there (remove it or choose another name)";
}

std::string endpoint_text(const std::string& host, uint16_t port) {
  // A colon in the host marks an IPv6 address: ::1 with port 6300 gives [::1]:6300, while
  // bbs.example gives bbs.example:6300. The host must come without brackets, or they would be
  // doubled.
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

std::string resolve_error(const std::string& host, int gai, int err) {
  // Only EAI_SYSTEM leaves the reason in errno; for other results err is ignored and the
  // resolver's own text is used.
  std::string reason = gai == EAI_SYSTEM ? errno_text(err) : gai_strerror(gai);
  std::string text = "cannot find host " + host + ": " + reason;
  if (gai == EAI_AGAIN) text += " (is the network up?)";
  return text;
}

std::string connect_error(const std::string& host, uint16_t port, int err, int timeout_s) {
  std::string text = "cannot connect to " + endpoint_text(host, port) + ": ";
  switch (err) {
    case ECONNREFUSED:
      return text + errno_text(err) + " (is the BBS running and listening on that port?)";
    case ETIMEDOUT:
      // The limit is named in place of the system's text: a timeout_s of 10 gives "no answer
      // within 10 seconds". No other case uses timeout_s.
      return text + "no answer within " + std::to_string(timeout_s) +
             " seconds (are the address and port right, and the network up?)";
    case ENETUNREACH:
    case EHOSTUNREACH:
      return text + errno_text(err) + " (is the network up?)";
    default:
      return text + errno_text(err);
  }
}

std::string device_hangup(const std::string& device, int err) {
  // End of file and these three errors all read as a device that went away; another error, such as
  // EBADF, keeps the system's text.
  if (err == 0 || err == EIO || err == ENXIO || err == ENODEV)
    return device + " hung up (was it unplugged?)";
  return device + " failed: " + errno_text(err);
}

std::string pty_hangup(const std::string& slave, int err) {
  if (err == 0) return "the pty " + slave + " hung up";
  return "the pty " + slave + " failed: " + errno_text(err);
}

std::string tcp_hangup(const std::string& host, uint16_t port, int err) {
  std::string where = endpoint_text(host, port);
  switch (err) {
    case 0:
    // EPIPE comes from writing after the far end has closed, so it gets the same sentence as end
    // of file.
    case EPIPE:
      return "the far end closed the connection to " + where;
    case ECONNRESET:
      return "the connection to " + where + " was reset by the far end";
    default:
      return "the connection to " + where + " was lost: " + errno_text(err);
  }
}

}  // namespace host
