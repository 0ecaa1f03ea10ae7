// Display and host system for tests: a frame store, a fixed clock, an
// environment map and a recorder of programs run.
#pragma once

#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <map>
#include <string>
#include <vector>

#include "pc/host_ports.h"

namespace test {

class RecordingDisplay : public pc::Display {
 public:
  void present(const uint8_t* cells, int row, int col) override {
    std::memcpy(last, cells, sizeof last);
    cursor_row = row;
    cursor_col = col;
    ++frames;
  }
  void bell() override { ++bells; }
  uint8_t last[4000] = {};
  int cursor_row = 0, cursor_col = 0, frames = 0, bells = 0;
};

class FakeSystem : public pc::HostSystem {
 public:
  int64_t now = 1798000000;  // a Wednesday in December 2026, UTC
  int64_t mono_ms = 0;
  // Each idle wait advances both clocks: a test never really sleeps.
  int wait_advance_ms = 10;
  int waits = 0;
  int last_wait_timeout_ms = 0;  // as asked, -1 for no limit
  // A test that waits this often with nothing happening is stuck.
  int max_waits = 2000000;
  std::map<std::string, std::string> env;
  std::vector<std::string> programs_run;
  int program_status = 0;
  std::function<void()> during_program;  // runs while the "shell" runs
  // Runs at each idle wait, after the clocks moved: lets a test play a
  // world that acts while the program waits (a key typed later).
  std::function<void()> during_wait;

  int64_t now_seconds() override { return now; }
  ::PcDateTime local_time(int64_t s) override {
    std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    ::PcDateTime d;
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    d.hour = tm.tm_hour;
    d.minute = tm.tm_min;
    d.second = tm.tm_sec;
    d.weekday = tm.tm_wday;
    return d;
  }
  int64_t monotonic_ms() override { return mono_ms; }
  void wait_event(int timeout_ms) override {
    last_wait_timeout_ms = timeout_ms;
    mono_ms += wait_advance_ms;
    if (mono_ms % 1000 < wait_advance_ms) ++now;
    if (++waits > max_waits) throw std::runtime_error("test machine idled without end");
    if (during_wait) during_wait();
  }
  const char* getenv(const char* name) override {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  }
  int run_program(const char* path) override {
    programs_run.emplace_back(path);
    if (during_program) during_program();
    return program_status;
  }
  int commit_file(std::FILE* f) override { return std::fflush(f) == 0 ? 0 : -1; }
};

}  // namespace test
