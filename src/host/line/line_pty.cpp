/*
 * Creates a pseudo-terminal pair, makes it raw and hands the master to FdLine, whose reader thread
 * then carries the bytes. Until the line object exists, open() cleans up through fail(); from then
 * on the destructor does it, also when start_reader() fails. An optional symlink gives the slave,
 * whose name the system picks, a name that can stay the same from run to run.
 */
#include "host/line/line_pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace host {

namespace {

// Nobody may be reading the slave: what is left goes after a short try.
constexpr int kCloseDrainMs = 200;

// `text` is already built from errno when this runs, so the closes cannot spoil it; -1 stands for
// a descriptor not open yet.
LineError fail(int master, int slave, std::string text) {
  if (slave >= 0) ::close(slave);
  if (master >= 0) ::close(master);
  return LineError{std::move(text)};
}

// Points `link` at `target`, replacing an old link but nothing else.
int make_link(const std::string& link, const std::string& target, bool& not_a_link) {
  struct stat st {};
  // lstat looks at the link itself, so an old link whose pty is long gone is still found and
  // replaced.
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      not_a_link = true;
      return EEXIST;
    }
    if (::unlink(link.c_str()) != 0) return errno;
  }
  return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : errno;
}

std::string link_target(const std::string& link) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

LineResult PtyLine::open(const std::string& link, const LineCallbacks& cb) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return LineError{pty_error(errno)};
  char name[PATH_MAX];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0)
    return fail(master, -1, pty_error(errno));
  int flags = ::fcntl(master, F_GETFL);
  if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0)
    return fail(master, -1, pty_error(errno));
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail(master, -1, pty_error(errno));
  termios t{};
  if (::tcgetattr(slave, &t) != 0) return fail(master, slave, pty_error(errno));
  // A new slave is in cooked mode, which would echo our output back to the master and translate
  // line ends.
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(slave, TCSANOW, &t) != 0) return fail(master, slave, pty_error(errno));

  // Made only after the pty is set up, so an earlier failure leaves no link behind.
  if (!link.empty()) {
    bool not_a_link = false;
    if (int err = make_link(link, name, not_a_link); err != 0)
      return fail(master, slave,
                  not_a_link ? pty_link_exists_error(link) : pty_link_error(link, name, err));
  }
  std::unique_ptr<PtyLine> line(new PtyLine(master, slave, name, link, cb));
  if (int err = line->start_reader(); err != 0) return LineError{pty_error(err)};
  return std::unique_ptr<Line>(std::move(line));
}

PtyLine::PtyLine(int master, int slave, std::string slave_name, std::string link,
                 LineCallbacks cb)
    : FdLine(master, false, std::move(cb)),
      slave_(slave),
      slave_name_(std::move(slave_name)),
      link_(std::move(link)) {}

PtyLine::~PtyLine() {
  // Before the slave is closed: ours may be the last slave descriptor, and a reader still polling
  // the master would take its closing for a hang-up.
  stop_io(kCloseDrainMs);
  // Only our own link: someone may have put another there meanwhile.
  if (!link_.empty() && link_target(link_) == slave_name_) ::unlink(link_.c_str());
  ::close(slave_);
}

std::string PtyLine::describe() const {
  std::string text = "pty " + slave_name_;
  if (!link_.empty()) text += " (" + link_ + ")";
  return text;
}

std::string PtyLine::hangup_text(int err) const { return pty_hangup(slave_name_, err); }

}  // namespace host
