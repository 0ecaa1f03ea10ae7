// The program tests' fixture cleans up after itself: thousands of test
// processes must not leave a folder each in the temporary directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/machine_fixture.h"

namespace {

struct Probe : test::MachineTest {
  void TestBody() override {}
  using MachineTest::SetUp;
  using MachineTest::TearDown;
  using MachineTest::write_file;
};

TEST(MachineFixture, LeavesNothingInTheTempFolder) {
  const auto folder = std::filesystem::temp_directory_path() / ("kavot-test-" + std::to_string(::getpid()));
  {
    Probe probe;
    probe.SetUp();
    probe.write_file("left.txt", "x");
    EXPECT_TRUE(std::filesystem::exists(folder));
    probe.TearDown();
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
