// Signals, turned into requests that the program's thread acts on.
//
//   SIGTERM SIGHUP SIGINT SIGQUIT  the orderly end: Machine::request_stop
//                                  (128 + signal number); a second one at
//                                  least 3 s later ends at once, with the
//                                  terminal put back as well as a handler can
//   SIGWINCH                       the display adopts the new size
//   SIGTSTP                        stop like a shell job, terminal restored
//   SIGCONT                        raw mode again and a full repaint
//   SIGPIPE                        ignored; write errors are handled
//   SIGSEGV SIGBUS SIGFPE SIGILL SIGABRT   the terminal put back, then the
//                                  previous action (core dump, sanitizer)
//
// In raw mode Ctrl-C, Ctrl-\ and Ctrl-Z are keys, so these signals come
// only from kill, a hang-up or a job-control shell.
#pragma once

#include <termios.h>

#include <string>

namespace pc {
class Machine;
}

namespace host {

// Installs the handlers. `wake_fd` is written (8 bytes, eventfd style)
// whenever a signal needs the program's thread.
void signals_install(int wake_fd);

// The machine that stop requests go to; a request made before it exists
// is passed on here. Null detaches it.
void signals_set_machine(pc::Machine* machine);

// What a handler puts back when the orderly way is no longer possible:
// the terminal's settings as found, after writing `text` (normal screen,
// cursor, attributes). Set once, before trouble.
void signals_set_emergency_reset(int tty_fd, const termios& original, const std::string& text);
// The async-signal-safe restore itself.
void signals_emergency_restore();

// The signal that asked the program to stop, or 0.
int signals_stop_signal();

// Each returns true once per arrival of its signal.
bool signals_take_resize();
bool signals_take_suspend();
bool signals_take_continued();

}  // namespace host
