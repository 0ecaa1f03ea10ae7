/*
 * Backs the program's clock, environment, file commits and child programs with Linux calls, and
 * parks its thread in a single poll while idle. wake() adds to an eventfd and wait_event() polls
 * that descriptor beside the keyboard's, so either one ends the wait. run_program() has the
 * attached terminal handed over around run_child_program(), which forks, execs and collects the
 * status. Terminal and keys are optional, so each use checks its pointer first.
 */
#include "host/host_system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "host/terminal/key_input.h"
#include "host/terminal/terminal.h"

namespace host {

LinuxSystem::LinuxSystem() {
  // Nonblocking, so that wake() cannot stall inside a signal handler when the counter is full;
  // close-on-exec keeps the descriptor out of child programs.
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) throw std::runtime_error(std::string("cannot create an eventfd: ") + std::strerror(errno));
}

LinuxSystem::~LinuxSystem() { close(wake_fd_); }

void LinuxSystem::wake() {
  const uint64_t one = 1;
  // A signal handler may call this between a failed call and the check of its errno, so errno must
  // leave unchanged.
  const int saved = errno;
  // EAGAIN: the counter is full, the waiter wakes anyway.
  if (write(wake_fd_, &one, sizeof one) < 0) errno = saved;
  errno = saved;
}

int64_t LinuxSystem::now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

PcDateTime LinuxSystem::local_time(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  PcDateTime d;
  // tm counts years from 1900 and months from 0: 124 and 0 become January 2024. The weekday stays
  // 0 for Sunday.
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.weekday = tm.tm_wday;
  return d;
}

int64_t LinuxSystem::monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int LinuxSystem::ms_to_next_second() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Stays within 1 to 1000: 250 ms into a second gives 750, and exactly on the second gives 1000,
  // not 0.
  return 1000 - static_cast<int>(ts.tv_nsec / 1000000);
}

// One poll over the wake-up and the user's terminal: a typed key is read
// and decoded here, on the program's thread, with no other thread between
// the terminal and the line.
void LinuxSystem::wait_event(int timeout_ms) {
  if (terminal_) terminal_->service();
  pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
  if (keys_) {
    fds[1].fd = keys_->wait_fd();  // poll skips a negative one
    const int key_ms = keys_->decide_within_ms();
    // The shorter limit wins, and a negative timeout means none: -1 with a key limit of 50 waits
    // 50 ms.
    if (key_ms >= 0 && (timeout_ms < 0 || key_ms < timeout_ms)) timeout_ms = key_ms;
  }
  // EINTR: a signal arrived, which is news as well.
  const int n = poll(fds, 2, timeout_ms < 0 ? -1 : timeout_ms);
  if (n > 0 && (fds[0].revents & POLLIN)) {
    uint64_t count = 0;
    // One read resets the counter to zero, however many wakes it held; left unread, it would end
    // every later poll at once.
    if (read(wake_fd_, &count, sizeof count) < 0) count = 0;
  }
  // Called with 0 after a timeout or signal too, since the wait may have been shortened for the
  // keys' sake.
  if (keys_) keys_->take_input(n > 0 ? fds[1].revents : 0);
  if (terminal_) terminal_->service();
}

const char* LinuxSystem::getenv(const char* name) {
  const char* value = std::getenv(name);
  if (std::strcmp(name, "COMSPEC") == 0 && (value == nullptr || *value == '\0')) {
    value = std::getenv("SHELL");
    if (value != nullptr && *value == '\0') value = nullptr;
  }
  return value;
}

int LinuxSystem::run_program(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  if (!terminal_) return run_child_program(path);
  int status = -1;
  terminal_->hand_over([&] { status = run_child_program(path); }, true);
  return status;
}

int LinuxSystem::commit_file(std::FILE* f) {
  // fsync knows nothing of bytes still in the stdio buffer, so these go to the kernel first.
  if (f == nullptr || std::fflush(f) != 0) return -1;
  return fsync(fileno(f)) == 0 ? 0 : -1;
}

int run_child_program(const char* path) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {}, old_quit {};
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  // No handler of ours may run in the child between fork and exec.
  sigset_t all, old_mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // Ignored signals stay ignored across exec, so the child restores the defaults, and does so
    // before it unblocks anything.
    for (int signo : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT}) sigaction(signo, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char* const argv[] = {const_cast<char*>(path), nullptr};
    execv(path, argv);
    const int err = errno;
    if (write(report[1], &err, sizeof err) < 0) _exit(127);
    _exit(127);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  // While this copy of the write end stayed open, the read below would never see end of file after
  // a successful exec.
  close(report[1]);

  int status = -1;
  if (pid > 0) {
    int exec_errno = 0;
    ssize_t n;
    do n = read(report[0], &exec_errno, sizeof exec_errno);
    while (n < 0 && errno == EINTR);
    int wstatus = 0;
    pid_t r;
    do r = waitpid(pid, &wstatus, 0);
    while (r < 0 && errno == EINTR);
    // A whole errno on the pipe means exec failed, whatever the exit status says.
    if (n == static_cast<ssize_t>(sizeof exec_errno) || r != pid)
      status = -1;
    else if (WIFEXITED(wstatus))
      status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
      status = 128 + WTERMSIG(wstatus);
  }
  close(report[0]);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return status;
}

}  // namespace host
