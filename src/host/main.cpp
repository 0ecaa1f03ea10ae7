// kavot: the command line, the user's terminal, the line, the machine,
// and the one way out that leaves the terminal as it was found.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "host/terminal/display_ncurses.h"
#include "host/host_system.h"
#include "host/terminal/key_input.h"
#include "host/line.h"
#include "host/options.h"
#include "host/signals.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_guard.h"
#include "pc/dos_files.h"
#include "pc/machine.h"

namespace {

// Messages for the user, printed once the terminal is restored.
class Messages {
 public:
  // Called from callbacks as well as from main, hence the lock. A text already held is dropped, so
  // one cause reported twice is shown once.
  void add(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& t : texts_)
      if (t == text) return;
    texts_.push_back(text);
  }
  void print() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& t : texts_) std::fprintf(stderr, "KAVOT: %s\n", t.c_str());
    texts_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Stop requests that may come before the machine exists (a line that
// hangs up at once) or after it is gone.
class StopPath {
 public:
  explicit StopPath(host::LinuxSystem& system) : system_(system) {}
  void attach(pc::Machine* machine) {
    // The machine is published before the pending statuses are read, and stop() records its status
    // before it reads the machine. Whichever runs first, a request reaches the machine, perhaps
    // twice. Null only detaches and leaves the statuses recorded.
    machine_.store(machine);
    if (!machine) return;
    if (const int status = pending_.load(); status != 0) machine->request_stop(status);
    if (const int status = pending_after_input_.load(); status != 0)
      machine->request_stop_after_input(status);
  }
  void stop(int status) {
    int none = 0;
    // Keeps the first status for a machine attached later; 0 means none, so status must not be 0.
    pending_.compare_exchange_strong(none, status);
    if (pc::Machine* m = machine_.load()) m->request_stop(status);
    system_.wake();
  }
  // A line that hung up: the program shows what it received first.
  void stop_after_input(int status) {
    int none = 0;
    // A slot of its own, so a plain stop that is also pending is still handed over, and first.
    pending_after_input_.compare_exchange_strong(none, status);
    if (pc::Machine* m = machine_.load()) m->request_stop_after_input(status);
    system_.wake();
  }
  void notify() {
    notify_machine();
    system_.wake();
  }
  // From the program's own thread, which is not waiting: no wake-up.
  void notify_machine() {
    if (pc::Machine* m = machine_.load()) m->notify();
  }

 private:
  host::LinuxSystem& system_;
  std::atomic<pc::Machine*> machine_{nullptr};
  std::atomic<int> pending_{0};
  std::atomic<int> pending_after_input_{0};
};

// Runs `undo` when the scope ends, however it ends.
template <typename F>
class OnScopeExit {
 public:
  explicit OnScopeExit(F undo) : undo_(std::move(undo)) {}
  ~OnScopeExit() { undo_(); }
  // A copy would run the undo twice.
  OnScopeExit(const OnScopeExit&) = delete;
  OnScopeExit& operator=(const OnScopeExit&) = delete;

 private:
  F undo_;
};

bool is_pty_line(const std::optional<std::string>& line) {
  if (!line) return false;
  std::string why;
  const std::optional<host::LineSpec> spec = host::parse_line_spec(*line, why);
  return spec && spec->kind == host::LineSpec::Kind::pty;
}

// "pty /dev/pts/7 (LINK)" -> "/dev/pts/7"
std::string pty_name(const std::string& description) {
  std::string name = description.rfind("pty ", 0) == 0 ? description.substr(4) : description;
  const size_t paren = name.find(" (");
  return paren == std::string::npos ? name : name.substr(0, paren);
}

// Written whole (temporary file, then rename) so that a script polling
// for it never reads half a name.
bool write_name_file(const char* path, const std::string& name, std::string& why) {
  // Beside the target, so that the rename stays within one file system.
  const std::string temp = std::string(path) + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) {
    why = std::strerror(errno);
    return false;
  }
  const bool written = std::fprintf(f, "%s\n", name.c_str()) > 0;
  // Buffered output may fail only now, for instance on a full disk, so the close is checked too
  // and is made even after a failed fprintf.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path) != 0) {
    why = std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

std::string signal_words(int signo) {
  switch (signo) {
    case SIGHUP:
      return "the terminal hung up (SIGHUP)";
    case SIGTERM:
      return "asked to end (SIGTERM)";
    case SIGINT:
      return "interrupted (SIGINT)";
    case SIGQUIT:
      return "asked to quit (SIGQUIT)";
    default:
      return std::string("signal ") + std::to_string(signo);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace host;
  const ParsedCommandLine cl = parse_command_line(argc, argv);
  switch (cl.action) {
    case ParsedCommandLine::Action::help:
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    case ParsedCommandLine::Action::version:
      std::fputs(version_text().c_str(), stdout);
      return 0;
    case ParsedCommandLine::Action::error:
      std::fputs(error_text(cl.error).c_str(), stderr);
      return 2;
    case ParsedCommandLine::Action::run:
      break;
  }
  // Comes after the actions above, so help and version text can still go to a pipe.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "KAVOT: standard input and output must be a terminal; KAVOT is a full-screen program. "
                 "Start it in a terminal window, tmux or on the console.\n");
    return 1;
  }

  display_prepare_locale();
  TerminalGuard guard(STDOUT_FILENO);
  LinuxSystem system;
  // Signals are caught from here, before there is a machine; signals_set_machine hands over a stop
  // signal that came early.
  signals_install(system.wake_fd());
  Messages messages;
  StopPath stop_path(system);

  // The callbacks hold references to messages and stop_path, which are declared before lines and
  // so outlive it.
  LineCallbacks callbacks;
  callbacks.wake = [&stop_path] { stop_path.notify(); };
  callbacks.hangup = [&](const std::string& why) {
    messages.add(why);
    stop_path.stop_after_input(1);
  };
  callbacks.error = [&](const std::string& why) {
    messages.add(why);
    stop_path.stop(1);
  };
  HostLineProvider lines(cl.options.line, callbacks);

  if (is_pty_line(cl.options.line)) {
    // Opened early so that its name is printed before the full screen takes over. The port base
    // has no effect when a line was named, and the provider returns this same line on later
    // requests.
    if (!lines.open_now(0x3F8)) {
      messages.print();
      return 1;
    }
    const std::string name = pty_name(lines.describe());
    std::fprintf(stderr, "KAVOT: pty line is %s - connect your TNC program or another terminal to it\n",
                 name.c_str());
    if (const char* file = std::getenv("KAVOT_PTY_FILE"); file && *file) {
      std::string why;
      if (!write_name_file(file, name, why))
        std::fprintf(stderr, "KAVOT: cannot write the pty's name to %s: %s\n", file, why.c_str());
    }
  }

  int status = 1;
  bool running = false;
  try {
    NcursesDisplay display(cl.options.mono);
    guard.attach(&display);
    // The full screen covers what went to stderr: the pty's name stays in
    // view beside the program's screen.
    if (is_pty_line(cl.options.line)) display.set_status("Line: " + lines.describe());
    // Declared after display, so it runs while display still exists, also when something below
    // throws.
    OnScopeExit detach_display([&] {
      guard.restore();
      guard.attach(nullptr);
    });
    // Until this call signals_emergency_restore returns without doing anything, having no
    // descriptor.
    signals_set_emergency_reset(STDOUT_FILENO, guard.original(), display.emergency_reset());
    KeyInput keys(STDIN_FILENO, [&stop_path] { stop_path.notify_machine(); },
                  [&] {
                    messages.add("the terminal went away, so KAVOT stopped.");
                    stop_path.stop(1);
                  });
    UserTerminal terminal(display, keys);
    system.attach_terminal(&terminal);
    system.attach_keys(&keys);
    // Scopes unwind in reverse: the machine is detached, then destroyed, then this runs, then the
    // terminal and keys objects go.
    OnScopeExit detach_terminal([&] {
      keys.stop();
      system.attach_keys(nullptr);
      system.attach_terminal(nullptr);
    });

    pc::MachineConfig config;
    config.mono = cl.options.mono;
    pc::Machine machine(config, lines, keys, display, system);
    // Hands over any stop request that a callback made while no machine existed.
    stop_path.attach(&machine);
    signals_set_machine(&machine);
    OnScopeExit detach_machine([&] {
      // Runs before the machine is destroyed, so that a handler or callback starting later finds
      // null instead of a dead object.
      signals_set_machine(nullptr);
      stop_path.attach(nullptr);
    });
    running = true;
    status = machine.run(kavot_main);
    // Taken inside the block because it needs the machine, which is destroyed at its end.
    for (const std::string& text : pc::dos_files_take_end_report(machine)) messages.add(text);
  } catch (const std::exception& e) {
    // Before run starts, an exception is a failed start and its text is shown as it is.
    messages.add(running ? std::string("internal error: ") + e.what() : std::string(e.what()));
    status = 1;
  }
  // Repeated for the case where the display's constructor threw and detach_display never existed.
  // The messages follow once the terminal is restored and the line closed, so what a callback adds
  // during the close is still printed.
  guard.restore();
  lines.close();
  messages.print();
  // A stop signal asks the machine for status 128 plus its number, so 143 for SIGTERM.
  if (const int signo = signals_stop_signal(); signo != 0)
    std::fprintf(stderr, "KAVOT: stopped: %s.\n", signal_words(signo).c_str());
  return status;
}
