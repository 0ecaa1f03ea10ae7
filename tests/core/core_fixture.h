// A test machine with every program module back in its start state, and
// what the core tests share.
#pragma once

#include <string>

#include "support/program_fixture.h"

namespace test {

class CoreTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    reset_program();
  }

  void rebuild_with(const pc::MachineConfig& config) {
    rebuild(config);
    reset_program();
  }

  // KAVOT.DEF for port 3F8h, IRQ 4, 9600 bps, CTS wait on, yellow on blue.
  static std::string example_def() {
    return std::string("\x80\x25\xF8\x03\x04\x00\x01\x00\x0E\x00\x01\x00", 12);
  }
};

}  // namespace test
