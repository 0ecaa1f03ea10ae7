// The provider main() builds: which line it opens for a port, and what it
// reports when it cannot.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "host/line.h"
#include "host/line_test_support.h"

namespace {

using linetest::Recorder;

// A line given by name serves every base asked for here: it is opened for 3F8h, yet 2F8h returns
// the same object.
TEST(HostLineProvider, OpensTheNamedLineOnceWhateverTheBase) {
  Recorder rec;
  host::HostLineProvider lines(std::string("pty"), rec.callbacks());
  EXPECT_EQ(lines.describe(), "");
  ASSERT_TRUE(lines.open_now(0x3F8));
  std::string described = lines.describe();
  EXPECT_EQ(described.rfind("pty /dev/pts/", 0), 0u) << described;
  pc::ByteLine* line = lines.line_for_port(0x2F8);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(lines.line_for_port(0x3F8), line);

  // The description reads "pty /dev/pts/N"; skipping the four characters of "pty " leaves the
  // slave's path to open.
  std::string slave = described.substr(4);
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  int peer = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(peer, 0);
  linetest::send_all(*line, "hello");
  EXPECT_EQ(linetest::read_fd(peer, 5), "hello");
  ::close(peer);

  lines.close();
  EXPECT_EQ(lines.describe(), "");
  EXPECT_EQ(lines.line_for_port(0x3F8), nullptr);
  EXPECT_TRUE(rec.error_list().empty());
}

TEST(HostLineProvider, ClosingRemovesThePtyLink) {
  auto dir = std::filesystem::temp_directory_path() /
             ("kavot-provider-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string link = (dir / "line").string();
  Recorder rec;
  {
    // The inner block ends the provider's life without a call to close(), so its destructor has to
    // remove the link.
    host::HostLineProvider lines("pty:" + link, rec.callbacks());
    ASSERT_TRUE(lines.open_now(0x3F8));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  // symlink_status looks at the link itself. A plain exists() would follow it and answer false for
  // a dangling link left behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  std::filesystem::remove_all(dir);
}

TEST(HostLineProvider, ReportsAFailureOnceAndGivesNoLine) {
  struct Case {
    // No value means no line was named, so the device is chosen from the base; 3E0h has none.
    std::optional<std::string> spec;
    uint16_t base;
    std::string error;
  };
  const Case cases[] = {
      {std::string("bogus"), 0x3F8,
       "unknown line \"bogus\": give a device such as /dev/ttyUSB0, pty, pty:LINKPATH, "
       "tcp:HOST:PORT, tnc:HOST:PORT, agw:HOST:PORT, kiss:HOST:PORT or kiss:DEVICE"},
      {std::nullopt, 0x3E0,
       "no serial device belongs to port 3E0h: set the port to 3F8h, 2F8h, 3E8h or 2E8h, or "
       "name a line with --line"},
      {std::string("/dev/kavot-no-such-device"), 0x3F8,
       "cannot open /dev/kavot-no-such-device: No such file or directory (is the name right "
       "and the TNC plugged in? see ls /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Recorder rec;
    host::HostLineProvider lines(c.spec, rec.callbacks());
    EXPECT_FALSE(lines.open_now(c.base));
    EXPECT_EQ(lines.line_for_port(c.base), nullptr);
    // Comparing with a list of one entry also proves that line_for_port() after the failed open
    // adds no second report.
    EXPECT_EQ(rec.error_list(), std::vector<std::string>{c.error});
    EXPECT_EQ(lines.describe(), "");
  }
}

}  // namespace
