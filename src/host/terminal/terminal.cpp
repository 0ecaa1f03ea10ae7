#include "host/terminal/terminal.h"

#include <signal.h>

#include "host/terminal/display_ncurses.h"
#include "host/terminal/key_input.h"
#include "host/signals.h"

namespace host {

void UserTerminal::hand_over(const std::function<void()>& child, bool show_text) {
  // The key thread must be off the terminal first: once a shell takes the
  // foreground its reads would fail with EIO or steal the shell's keys.
  keys_.pause();
  display_.suspend();
  if (show_text) display_.print_frame_text();
  child();
  display_.resume();
  keys_.resume();
}

void UserTerminal::service() {
  if (signals_take_suspend()) {
    // Stop as a shell job would, with the terminal as the shell expects it.
    hand_over([] { raise(SIGSTOP); });
    signals_take_continued();
  }
  if (signals_take_continued()) {
    // Stopped by SIGSTOP without a word: the shell may have reset the
    // terminal meanwhile.
    display_.retake();
  }
  if (signals_take_resize()) display_.resize_to_terminal();
}

}  // namespace host
