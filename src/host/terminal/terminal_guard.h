// The one way out: whatever ends KAVOT (Alt/X, a stop request, a fatal
// error, an exception nobody caught, exit() from anywhere), the user's
// terminal is left as it was found.
#pragma once

#include <termios.h>

namespace host {

class NcursesDisplay;

class TerminalGuard {
 public:
  // Saves the settings of the terminal on `tty_fd`; also installs the
  // std::terminate and atexit safety nets. At most one at a time.
  explicit TerminalGuard(int tty_fd);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // The display to end first (null: none any more).
  void attach(NcursesDisplay* display) { display_ = display; }

  // Ends curses, then puts the saved settings back. Idempotent.
  void restore();

  const termios& original() const { return original_; }

 private:
  int fd_;
  bool saved_ = false;
  termios original_{};
  NcursesDisplay* display_ = nullptr;
};

}  // namespace host
