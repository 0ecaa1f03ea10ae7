// The user's terminal as a whole: the display and the key reader share
// it, and both must let go of it together when a child program or a
// job-control stop takes it over.
#pragma once

#include <functional>

namespace host {

class NcursesDisplay;
class KeyInput;

class UserTerminal {
 public:
  UserTerminal(NcursesDisplay& display, KeyInput& keys) : display_(display), keys_(keys) {}

  // Runs `child` with the terminal in the user's own modes: keys no longer
  // read, curses ended. Afterwards raw mode again and a full repaint.
  // With `show_text` the last screen's text stays readable above the
  // child's output (on a PC the child shares the screen).
  void hand_over(const std::function<void()>& child, bool show_text = false);

  // On the program's thread: acts on SIGTSTP, SIGCONT and SIGWINCH.
  void service();

 private:
  NcursesDisplay& display_;
  KeyInput& keys_;
};

}  // namespace host
