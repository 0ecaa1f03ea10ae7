// The smallest machine a program test needs: an in-memory line, a
// scripted keyboard, a recording display and a fake host, with helpers to
// read the screen. Runs in a scratch directory so files stay apart.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "pc/machine.h"
#include "support/fake_host.h"
#include "support/memory_line.h"
#include "support/scripted_keys.h"

namespace test {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Rebuilds the machine with another configuration (mono, memory).
  void rebuild(const pc::MachineConfig& config);

  // Text of screen row r (1-based), trailing blanks kept, 80 characters.
  std::string screen_row(int r);
  // The same without trailing blanks.
  std::string row_text(int r);
  uint8_t attr_at(int row, int col);  // 1-based
  int cursor_row1() { return machine->cursor_row() + 1; }
  int cursor_col1() { return machine->cursor_col() + 1; }
  // Lets pending receive interrupts run (an interrupt window with IF set).
  void deliver() { machine->interrupt_window(); }
  // Runs f on the machine; returns the exit status if it ended the
  // program through pc_exit, or -1 if f returned.
  int run_until_exit(const std::function<void()>& f);
  std::string read_file(const std::string& name);
  void write_file(const std::string& name, const std::string& bytes);

  MemoryLine line;
  std::unique_ptr<SingleLineProvider> lines;
  ScriptedKeys keys;
  RecordingDisplay display;
  FakeSystem system;
  std::unique_ptr<pc::Machine> machine;
  std::filesystem::path scratch, saved_cwd;
};

}  // namespace test
