// Signals take the orderly way out through the machine, and wake its idle
// wait at once.
#include "host/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/host_system.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/fake_host.h"
#include "support/memory_line.h"
#include "support/scripted_keys.h"

namespace {

// Stands in for a program that never returns, so run() can come back only by being ended from
// outside.
[[noreturn]] void idle_for_ever() {
  for (;;) pc_idle();
}

TEST(Signals, TerminationEndsTheProgramWithItsStatus) {
  host::LinuxSystem system;
  host::signals_install(system.wake_fd());
  test::MemoryLine line;
  test::SingleLineProvider lines(line);
  test::ScriptedKeys keys;
  keys.end_when_empty = false;
  test::RecordingDisplay display;
  pc::Machine machine(pc::MachineConfig{}, lines, keys, display, system);
  host::signals_set_machine(&machine);
  std::thread killer([] {
    // The pause gives run() time to reach the idle wait before the signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(getpid(), SIGTERM);
  });
  const int status = machine.run(idle_for_ever);
  killer.join();
  // The machine is a local, so the pointer is cleared before it is destroyed.
  host::signals_set_machine(nullptr);
  // The shell's convention for death by signal: 128 + 15 = 143.
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(host::signals_stop_signal(), SIGTERM);
}

TEST(Signals, ResizeAndJobControlBecomeFlags) {
  host::LinuxSystem system;
  host::signals_install(system.wake_fd());
  raise(SIGWINCH);
  raise(SIGCONT);
  EXPECT_TRUE(host::signals_take_resize());
  // Taking a flag clears it, so the second call finds nothing.
  EXPECT_FALSE(host::signals_take_resize());
  EXPECT_TRUE(host::signals_take_continued());
  EXPECT_FALSE(host::signals_take_suspend());
  // ... and the idle wait ends at once.
  const auto t0 = std::chrono::steady_clock::now();
  // The 30-second limit tells an early wake from the full 60-second wait, even on a slow host.
  system.wait_event(60000);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

}  // namespace
