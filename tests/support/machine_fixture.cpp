/*
 * Gives each test a scratch directory of its own and a machine built on in-memory devices, and
 * takes both away afterwards. SetUp enters the directory and then calls rebuild, which a test may
 * call again for another configuration. Line bytes and keys wake the machine through callbacks,
 * and a look at the sent bytes first makes it hand over its output. Those callbacks use the
 * machine, so they are cleared before it is destroyed.
 */
#include "support/machine_fixture.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

#include "pc/pc.h"

namespace test {

void MachineTest::SetUp() {
  saved_cwd = std::filesystem::current_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have a slash in their names, which would otherwise split the folder name
  // into two levels.
  for (char& c : name)
    if (c == '/') c = '_';
  scratch = std::filesystem::temp_directory_path() / ("kavot-test-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  rebuild(pc::MachineConfig{});
}

void MachineTest::TearDown() {
  line.on_input = nullptr;
  line.before_look = nullptr;
  keys.on_input = nullptr;
  machine.reset();
  std::filesystem::current_path(saved_cwd);
  std::filesystem::remove_all(scratch);
  std::error_code not_empty;  // the process's folder goes with its last test
  std::filesystem::remove(scratch.parent_path(), not_empty);
}

void MachineTest::rebuild(const pc::MachineConfig& config) {
  line.on_input = nullptr;
  line.before_look = nullptr;
  keys.on_input = nullptr;
  // The old machine was built on *lines, so it goes before the provider is replaced.
  machine.reset();
  lines = std::make_unique<SingleLineProvider>(line);
  machine = std::make_unique<pc::Machine>(config, *lines, keys, display, system);
  line.on_input = [this] { machine->notify(); };
  line.before_look = [this] { machine->hand_off_output(); };
  keys.on_input = [this] { machine->notify(); };
}

std::string MachineTest::screen_row(int r) {
  const uint8_t* cells = machine->video_cells();
  std::string s;
  for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(cells[(r - 1) * 160 + c * 2]));
  return s;
}

std::string MachineTest::row_text(int r) {
  std::string s = screen_row(r);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

uint8_t MachineTest::attr_at(int row, int col) {
  // A cell is a character byte followed by its attribute: row 2, column 3 gives 160 + 4 + 1 = 165.
  return machine->video_cells()[(row - 1) * 160 + (col - 1) * 2 + 1];
}

int MachineTest::run_until_exit(const std::function<void()>& f) {
  try {
    f();
  } catch (const pc::ProgramExit& e) {
    return e.status;
  }
  return -1;
}

std::string MachineTest::read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void MachineTest::write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

}  // namespace test
