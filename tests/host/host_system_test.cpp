/*
 * Runs child programs, environment lookups, the wake and wait pair, and the clock and file calls
 * against the real operating system. The child tests write small shell scripts into a directory
 * that lives for one test, run them, and compare the number that comes back: an exit status, 128
 * plus a signal number, or -1 when nothing could be started. Environment variables and the time
 * zone are changed in the test process itself, so a child can inherit them and they outlast the
 * test that sets them.
 */
#include "host/host_system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

class ChildPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kavot-host-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer. dir_ is set only once this
    // succeeds; left empty, it tells TearDown that there is nothing to remove.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string script(const std::string& name, const std::string& body, bool executable = true) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  std::string read(const std::string& name) {
    std::ifstream f(dir_ + "/" + name);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::string dir_;
};

TEST_F(ChildPrograms, ExitStatusComesBack) {
  EXPECT_EQ(host::run_child_program(script("ok", "exit 0").c_str()), 0);
  EXPECT_EQ(host::run_child_program(script("three", "exit 3").c_str()), 3);
  // A shell whose last command was not found exits 127: that ran fine.
  EXPECT_EQ(host::run_child_program(script("notfound", "exit 127").c_str()), 127);
  // The shell signals itself through $$, so with SIGTERM being 15 the result is 143.
  EXPECT_EQ(host::run_child_program(script("killed", "kill -TERM $$").c_str()), 128 + SIGTERM);
}

TEST_F(ChildPrograms, CannotRunIsMinusOne) {
  EXPECT_EQ(host::run_child_program((dir_ + "/missing").c_str()), -1);
  EXPECT_EQ(host::run_child_program(script("plain", "exit 0", false).c_str()), -1);
  host::LinuxSystem system;
  EXPECT_EQ(system.run_program(""), -1);
}

TEST_F(ChildPrograms, EmptyCommandTailAndTheEnvironment) {
  setenv("KAVOT_TEST_MARK", "inherited", 1);
  const std::string path = script("args", "echo \"$# $0 $KAVOT_TEST_MARK\" > " + dir_ + "/out");
  EXPECT_EQ(host::run_child_program(path.c_str()), 0);
  EXPECT_EQ(read("out"), "0 " + path + " inherited\n");
}

TEST_F(ChildPrograms, InterruptFromTheChildsTerminalDoesNotHitUs) {
  // The parent ignores SIGINT and SIGQUIT while it waits; the child gets
  // the default actions back.
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  // The shell ignores INT while it signals its parent, then restores the default and interrupts
  // itself. Status 9 would mean it survived that: a shell started with INT ignored cannot reset it
  // with trap.
  const std::string path =
      script("intr", "trap '' INT; kill -INT $PPID; kill -QUIT $PPID; trap - INT; kill -INT $$; exit 9");
  EXPECT_EQ(host::run_child_program(path.c_str()), 128 + SIGINT);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(before.sa_handler, after.sa_handler);
}

TEST(HostSystem, ComspecFallsBackToTheUsersShell) {
  host::LinuxSystem system;
  setenv("SHELL", "/bin/bash", 1);
  setenv("COMSPEC", "/bin/dash", 1);
  EXPECT_STREQ(system.getenv("COMSPEC"), "/bin/dash");
  unsetenv("COMSPEC");
  EXPECT_STREQ(system.getenv("COMSPEC"), "/bin/bash");
  // A COMSPEC that is set but empty counts as missing, so SHELL is used again.
  setenv("COMSPEC", "", 1);
  EXPECT_STREQ(system.getenv("COMSPEC"), "/bin/bash");
  unsetenv("SHELL");
  unsetenv("COMSPEC");
  EXPECT_EQ(system.getenv("COMSPEC"), nullptr);
  setenv("KAVOT_TEST_MARK", "x", 1);
  EXPECT_STREQ(system.getenv("KAVOT_TEST_MARK"), "x");
}

TEST(HostSystem, WakeEndsTheWaitAndIsNeverLost) {
  host::LinuxSystem system;
  using clock = std::chrono::steady_clock;
  // Woken before it waits: returns at once instead of waiting it out.
  system.wake();
  auto t0 = clock::now();
  system.wait_event(60000);
  EXPECT_LT(clock::now() - t0, std::chrono::seconds(30));

  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    system.wake();
  });
  t0 = clock::now();
  system.wait_event(60000);
  EXPECT_LT(clock::now() - t0, std::chrono::seconds(30));
  waker.join();

  // Nothing pending any more: a short wait runs to its time-out.
  t0 = clock::now();
  // Both earlier wakes must have been used up, or this would return early. The check allows 5 ms
  // less than the time-out for timer granularity.
  system.wait_event(30);
  EXPECT_GE(clock::now() - t0, std::chrono::milliseconds(25));
}

TEST(HostSystem, ClockAndFiles) {
  host::LinuxSystem system;
  setenv("TZ", "UTC", 1);
  tzset();
  // Second 0 in UTC is a Thursday, which is 4 when Sunday is 0; a zone west of it would still show
  // 31 December 1969.
  const PcDateTime d = system.local_time(0);
  EXPECT_EQ(d.year, 1970);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.weekday, 4);
  EXPECT_GE(system.monotonic_ms(), 0);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("captured", f);
  EXPECT_EQ(system.commit_file(f), 0);
  std::fclose(f);
}

}  // namespace
