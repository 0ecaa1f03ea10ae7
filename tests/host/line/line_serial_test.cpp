// The serial device line against a real tty: the slave of a pty pair
// made here, whose master plays the TNC.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "host/line/line_serial.h"
#include "host/line/termios2_speed.h"
#include "host/line_test_support.h"

namespace {

using linetest::Recorder;

// Each test gets a fresh pty pair. The fixture keeps the master open while open_line() opens the
// slave by its path, as a user's device would be. The callbacks point into rec_, which outlives
// the lines the tests hold as locals because fixture members are destroyed after the test body.
class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    // openpty() is given no length for this buffer, so it must be large enough for the slave's
    // whole path.
    char name[256];
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    slave_name_ = name;
    // The pty's own settings, to see them come back after the line closes.
    ASSERT_EQ(::tcgetattr(slave, &before_), 0);
    // The pty must start in canonical mode; otherwise the check after closing could pass although
    // nothing had been restored.
    ASSERT_TRUE(before_.c_lflag & ICANON);
    ::close(slave);
  }
  void TearDown() override {
    // A test that closes the master itself sets master_ to -1, so the descriptor is not closed
    // twice.
    if (master_ >= 0) ::close(master_);
  }

  std::unique_ptr<host::Line> open_line() {
    host::LineResult r = host::SerialLine::open(slave_name_, rec_.callbacks());
    // ADD_FAILURE records the error but does not stop the test. The caller gets a null pointer and
    // must assert on it before using the line.
    if (auto* e = std::get_if<host::LineError>(&r)) ADD_FAILURE() << e->text;
    auto* line = std::get_if<std::unique_ptr<host::Line>>(&r);
    return line ? std::move(*line) : nullptr;
  }
  // The slave's settings, read through the master.
  termios settings() {
    termios t{};
    EXPECT_EQ(::tcgetattr(master_, &t), 0);
    return t;
  }
  // Gives the B-constant, not bits per second, so callers compare it with B9600 and the like.
  speed_t output_speed() {
    termios t = settings();
    return ::cfgetospeed(&t);
  }

  int master_ = -1;
  std::string slave_name_;
  termios before_{};
  Recorder rec_;
};

TEST_F(SerialLineTest, RawEightBitsBothWaysAndSettingsBackAfterClose) {
  auto line = open_line();
  ASSERT_TRUE(line);
  termios t = settings();
  // Each mask groups several flags, and the check fails if even one of them is still set.
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_iflag & (ICRNL | IXON | ISTRIP));
  EXPECT_FALSE(t.c_cflag & (CRTSCTS | PARENB | CSTOPB));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  // With VMIN 1 and VTIME 0 a blocking read waits for the first byte and has no timer.
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);

  // All 256 values include those a cooked tty acts on: 03h would interrupt, 0Dh would become 0Ah,
  // 11h and 13h would be taken as flow control.
  const std::string all = linetest::all_byte_values();
  linetest::send_all(*line, all);
  EXPECT_EQ(linetest::read_fd(master_, all.size()), all);
  ASSERT_TRUE(linetest::write_fd(master_, all + "\r\n"));
  EXPECT_EQ(linetest::receive_n(*line, all.size() + 2), all + "\r\n");
  EXPECT_GT(rec_.wakes.load(), 0);

  line.reset();
  // The open master keeps the pty alive, so its settings can still be read after the slave side
  // has closed.
  t = settings();
  EXPECT_EQ(t.c_lflag, before_.c_lflag);
  EXPECT_EQ(t.c_iflag, before_.c_iflag);
  EXPECT_EQ(t.c_oflag, before_.c_oflag);
  // Closing the line from this side must not be reported as a hang-up.
  EXPECT_EQ(rec_.hangups.load(), 0);
}

TEST_F(SerialLineTest, StandardAndOtherSpeeds) {
  auto line = open_line();
  ASSERT_TRUE(line);
  line->set_speed(9600);
  EXPECT_EQ(output_speed(), static_cast<speed_t>(B9600));
  // 115200 / 7: no B-constant for it.
  line->set_speed(16457);
  uint32_t in = 0, out = 0;
  // Since no B-constant can express 16457, the number itself is read through termios2, for both
  // directions.
  ASSERT_EQ(host::termios2_get_speed(master_, in, out), 0);
  EXPECT_EQ(in, 16457u);
  EXPECT_EQ(out, 16457u);
  // Back to a standard speed, to see that the custom one does not stick.
  line->set_speed(1200);
  EXPECT_EQ(output_speed(), static_cast<speed_t>(B1200));
  EXPECT_TRUE(rec_.error_list().empty());
}

TEST_F(SerialLineTest, WithoutModemLinesCtsIsUnknownAndDtrRtsAreKept) {
  auto line = open_line();
  ASSERT_TRUE(line);
  // A pty has no modem lines to read, so the answer is no value rather than a guessed high or low.
  EXPECT_EQ(line->cts(), std::nullopt);
  line->set_modem_lines(true, true);
  line->set_modem_lines(false, false);
  line->set_modem_lines(true, true);
  // Still a working line afterwards.
  linetest::send_all(*line, "ok");
  EXPECT_EQ(linetest::read_fd(master_, 2), "ok");
}

TEST_F(SerialLineTest, ASecondOpenIsRefusedAsLocked) {
  auto line = open_line();
  ASSERT_TRUE(line);
  Recorder other;
  host::LineResult r = host::SerialLine::open(slave_name_, other.callbacks());
  ASSERT_TRUE(std::holds_alternative<host::LineError>(r));
  EXPECT_EQ(std::get<host::LineError>(r).text,
            slave_name_ + " is in use by another program (it is locked)");
  // The first line must be gone before the next open, since it holds the lock.
  line.reset();
  EXPECT_TRUE(open_line());  // free again once closed
}

TEST_F(SerialLineTest, AVanishingDeviceHangsUpInPlainWords) {
  auto line = open_line();
  ASSERT_TRUE(line);
  ASSERT_TRUE(linetest::write_fd(master_, "last"));
  // Taking the last bytes first leaves nothing unread when the master closes.
  EXPECT_EQ(linetest::receive_n(*line, 4), "last");
  ::close(master_);  // as when a USB adapter is pulled
  master_ = -1;
  // The report may come from another thread, so the test waits for it instead of checking once.
  ASSERT_TRUE(linetest::wait_for([&] { return rec_.hangups.load() > 0; }));
  EXPECT_EQ(rec_.reason(), slave_name_ + " hung up (was it unplugged?)");
  EXPECT_TRUE(line->down());
  EXPECT_EQ(line->down_reason(), rec_.reason());
  // Sending into a dead line neither blocks nor hangs up twice.
  EXPECT_EQ(line->send(reinterpret_cast<const uint8_t*>("x"), 1), 1u);
  line->flush();
  line.reset();
  // Counted after the line is destroyed, so a second report from send, flush or the close itself
  // would show up.
  EXPECT_EQ(rec_.hangups.load(), 1);
}

TEST(SerialLineOpen, ErrorsNameTheDeviceAndTheCure) {
  Recorder rec;
  host::LineResult r = host::SerialLine::open("/dev/kavot-no-such-device", rec.callbacks());
  ASSERT_TRUE(std::holds_alternative<host::LineError>(r));
  EXPECT_EQ(std::get<host::LineError>(r).text,
            "cannot open /dev/kavot-no-such-device: No such file or directory (is the name "
            "right and the TNC plugged in? see ls /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*)");

  auto dir = std::filesystem::temp_directory_path() /
             ("kavot-serial-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string plain = (dir / "plain-file").string();
  // Mode 0600 lets the user open the file, so the refusal must come from its not being a tty, not
  // from permissions.
  int fd = ::open(plain.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  r = host::SerialLine::open(plain, rec.callbacks());
  ASSERT_TRUE(std::holds_alternative<host::LineError>(r));
  EXPECT_EQ(std::get<host::LineError>(r).text, "cannot use " + plain + ": it is not a serial device");

  if (::geteuid() != 0) {  // root may open anything
    ::chmod(plain.c_str(), 0);
    r = host::SerialLine::open(plain, rec.callbacks());
    ASSERT_TRUE(std::holds_alternative<host::LineError>(r));
    EXPECT_EQ(std::get<host::LineError>(r).text,
              "cannot open " + plain +
                  ": Permission denied (add your user to the dialout group: sudo usermod -aG "
                  "dialout $USER, then log in again)");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
