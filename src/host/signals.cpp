// Handlers only set flags, write to the wake descriptor and call
// Machine::request_stop, which is async-signal-safe; everything else
// happens on the program's thread.
#include "host/signals.h"

#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "pc/machine.h"

namespace host {
namespace {

constexpr int kForceAfterSeconds = 3;

std::atomic<int> g_wake_fd{-1};
std::atomic<pc::Machine*> g_machine{nullptr};
std::atomic<int> g_stop_signal{0};
std::atomic<long> g_stop_time{0};
std::atomic<bool> g_resize{false};
std::atomic<bool> g_suspend{false};
std::atomic<bool> g_continued{false};

// Emergency restore data, written once before any handler can need it.
int g_tty_fd = -1;
bool g_have_termios = false;
termios g_termios{};
char g_reset_text[256];
size_t g_reset_len = 0;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous_fatal[std::size(kFatalSignals)];

static_assert(std::atomic<pc::Machine*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free);

void wake() {
  const int fd = g_wake_fd.load();
  if (fd < 0) return;
  const uint64_t one = 1;
  const int saved = errno;
  // A full counter already wakes the waiter.
  if (write(fd, &one, sizeof one) < 0) errno = saved;
  errno = saved;
}

long now_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec);
}

void on_stop_signal(int signo) {
  int expected = 0;
  if (g_stop_signal.compare_exchange_strong(expected, signo)) {
    g_stop_time.store(now_seconds());
    if (pc::Machine* m = g_machine.load()) m->request_stop(128 + signo);
    wake();
    return;
  }
  // Asked before and still running: after a while, go without ceremony.
  if (now_seconds() - g_stop_time.load() >= kForceAfterSeconds) {
    signals_emergency_restore();
    signal(signo, SIG_DFL);
    raise(signo);
  }
}

void on_flag_signal(int signo) {
  if (signo == SIGWINCH) g_resize.store(true);
  if (signo == SIGTSTP) g_suspend.store(true);
  if (signo == SIGCONT) g_continued.store(true);
  wake();
}

void on_fatal_signal(int signo) {
  signals_emergency_restore();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] != signo) continue;
    // Back to what was there (the default action, or a sanitizer's
    // reporter); returning re-runs the fault, raise() repeats the rest.
    sigaction(signo, &g_previous_fatal[i], nullptr);
    if (signo == SIGABRT || signo == SIGFPE) raise(signo);
    return;
  }
}

void install(int signo, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(signo, &sa, nullptr);
}

}  // namespace

void signals_install(int wake_fd) {
  g_wake_fd.store(wake_fd);
  for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) install(signo, on_stop_signal, SA_RESTART);
  for (int signo : {SIGWINCH, SIGTSTP, SIGCONT}) install(signo, on_flag_signal, SA_RESTART);
  install(SIGPIPE, SIG_IGN, 0);
  // A file grown past the user's size limit fails its write (EFBIG), which
  // is reported, instead of killing KAVOT with the terminal left raw.
  install(SIGXFSZ, SIG_IGN, 0);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER;
    sigaction(kFatalSignals[i], &sa, &g_previous_fatal[i]);
  }
}

void signals_set_machine(pc::Machine* machine) {
  g_machine.store(machine);
  const int signo = g_stop_signal.load();
  if (machine && signo != 0) machine->request_stop(128 + signo);
}

void signals_set_emergency_reset(int tty_fd, const termios& original, const std::string& text) {
  g_tty_fd = tty_fd;
  g_termios = original;
  g_have_termios = true;
  g_reset_len = std::min(text.size(), sizeof g_reset_text);
  std::memcpy(g_reset_text, text.data(), g_reset_len);
}

void signals_emergency_restore() {
  if (g_tty_fd < 0) return;
  const int saved = errno;
  if (g_reset_len > 0 && write(g_tty_fd, g_reset_text, g_reset_len) < 0) errno = saved;
  if (g_have_termios) tcsetattr(g_tty_fd, TCSANOW, &g_termios);
  errno = saved;
}

int signals_stop_signal() { return g_stop_signal.load(); }
bool signals_take_resize() { return g_resize.exchange(false); }
bool signals_take_suspend() { return g_suspend.exchange(false); }
bool signals_take_continued() { return g_continued.exchange(false); }

}  // namespace host
