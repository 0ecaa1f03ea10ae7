// What every line on a descriptor shares, on a pipe: whether RTS low
// stops the reader depends on where RTS goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/line/line_fd.h"
#include "host/line_test_support.h"

namespace {

using linetest::Recorder;

class PipeLine final : public host::FdLine {
 public:
  PipeLine(int read_end, bool wire, const host::LineCallbacks& cb)
      : FdLine(read_end, false, cb), wire_(wire) {
    EXPECT_EQ(start_reader(), 0);
  }
  ~PipeLine() override { stop_io(0); }
  std::string name() const override { return "pipe"; }
  std::string describe() const override { return "pipe"; }
  bool rts_on_the_wire() const override { return wire_; }
  int kernel_unread() const {
    int n = -1;
    ::ioctl(fd(), FIONREAD, &n);
    return n;
  }

 private:
  const bool wire_;
};

TEST(FdLine, RtsLowStopsTheReaderUnlessRtsHasAWireOfItsOwn) {
  for (bool wire : {false, true}) {
    SCOPED_TRACE(wire ? "RTS on a wire" : "no wire");
    int p[2];
    ASSERT_EQ(::pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    Recorder rec;
    PipeLine line(p[0], wire, rec.callbacks());
    line.set_modem_lines(true, false);
    ASSERT_TRUE(linetest::write_fd(p[1], "last words"));
    // Without a wire the kernel holds the bytes, and so the peer; with
    // one they are taken, but the program gets none while RTS is low.
    EXPECT_EQ(linetest::wait_for([&] { return line.kernel_unread() == 0; }, 200), wire);
    EXPECT_EQ(linetest::receive_n(line, 1, 100), "");
    ::close(p[1]);
    line.set_modem_lines(true, true);
    EXPECT_EQ(linetest::receive_n(line, 10), "last words");
    ASSERT_TRUE(linetest::wait_for([&] { return rec.hangups.load() > 0; }));
  }
}

}  // namespace
