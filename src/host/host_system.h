// Clock, environment, child programs and the idle wait on Linux.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pc/host_ports.h"

namespace host {

class KeyInput;
class UserTerminal;

class LinuxSystem : public pc::HostSystem {
 public:
  LinuxSystem();
  ~LinuxSystem() override;
  LinuxSystem(const LinuxSystem&) = delete;
  LinuxSystem& operator=(const LinuxSystem&) = delete;

  // Ends a wait_event now or makes the next one return at once. From any
  // thread and from signal handlers (it writes the eventfd).
  void wake();
  int wake_fd() const { return wake_fd_; }

  // The terminal that child programs are given; null runs them without
  // handing anything over (tests).
  void attach_terminal(UserTerminal* terminal) { terminal_ = terminal; }
  // The keyboard whose terminal the idle wait watches beside the wake-up,
  // so that a key ends the wait on this thread; null for none.
  void attach_keys(KeyInput* keys) { keys_ = keys; }

  int64_t now_seconds() override;
  PcDateTime local_time(int64_t seconds) override;
  int64_t monotonic_ms() override;
  void wait_event(int timeout_ms) override;
  int ms_to_next_second() override;
  // COMSPEC, where unset (or empty) the user's SHELL: on Linux the shell
  // is the command interpreter.
  const char* getenv(const char* name) override;
  int run_program(const char* path) override;
  int commit_file(std::FILE* f) override;

 private:
  int wake_fd_ = -1;
  UserTerminal* terminal_ = nullptr;
  KeyInput* keys_ = nullptr;
};

// Runs `path` with argv = {path} and the environment, waits for it with
// SIGINT and SIGQUIT ignored (they are the child's), and returns its exit
// status, 128 + signal when a signal ended it, or -1 when it could not be
// started (fork failed, or exec failed: the child tells us through a
// close-on-exec pipe, so a shell that exits with 127 is not a failure).
int run_child_program(const char* path);

}  // namespace host
