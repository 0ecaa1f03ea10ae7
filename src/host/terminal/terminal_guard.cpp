/*
 * Saves the terminal's settings when a guard is built and puts them back from its destructor, at
 * exit() or in std::terminate, whichever comes first. The two process-wide handlers take no
 * arguments, so they find the live guard through g_guard.
 */
#include "host/terminal/terminal_guard.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "host/terminal/display_ncurses.h"

namespace host {
namespace {

TerminalGuard* g_guard = nullptr;
std::terminate_handler g_previous_terminate = nullptr;

void restore_at_exit() {
  if (g_guard) g_guard->restore();
}

[[noreturn]] void restore_and_terminate() {
  // Before the message, so that it is printed on the restored screen and not lost with the curses
  // one.
  if (g_guard) g_guard->restore();
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "KAVOT: internal error: %s\n", ex.what());
    } catch (...) {
      std::fprintf(stderr, "KAVOT: internal error\n");
    }
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

TerminalGuard::TerminalGuard(int tty_fd) : fd_(tty_fd) {
  saved_ = tcgetattr(fd_, &original_) == 0;
  g_guard = this;
  static bool nets_installed = false;
  if (!nets_installed) {
    nets_installed = true;
    std::atexit(restore_at_exit);
    g_previous_terminate = std::set_terminate(restore_and_terminate);
  }
}

TerminalGuard::~TerminalGuard() {
  restore();
  if (g_guard == this) g_guard = nullptr;
}

void TerminalGuard::restore() {
  if (display_) {
    NcursesDisplay* d = display_;
    // Cleared before close(), so a repeated or nested call skips the display. The saved settings
    // are written last and override what closing it left.
    display_ = nullptr;
    d->close();
  }
  if (saved_) tcsetattr(fd_, TCSADRAIN, &original_);
}

}  // namespace host
