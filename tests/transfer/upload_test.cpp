// The ASCII upload: what goes on the line, and what happens to what comes
// back meanwhile.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>

#include "pc/uart8250.h"
#include "transfer/capture.h"
#include "transfer/password.h"
#include "transfer/upload.h"
#include "transfer_fixture.h"

namespace test {
namespace {

class UploadTest : public TransferTest {
 protected:
  void upload(const std::string& name) {
    keys.type(name + "\r");
    send_ascii_file();
  }
  bool shown(const std::string& text) { return screen_text().find(text) != std::string::npos; }
};

struct UploadCase {
  const char* name;
  std::string file;
  std::string on_line;
};

void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class UploadFileTest : public UploadTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadFileTest, SendsTheFileAsTyped) {
  const UploadCase& c = GetParam();
  write_file("up.txt", c.file);
  const int64_t started = system.now;
  upload("up.txt");

  EXPECT_EQ(line.sent(), c.on_line);
  EXPECT_EQ(row_text(1), "Enter name of ASCII to send as if typed from keyboard: up.txt");
  EXPECT_TRUE(shown("*** FILE SENT ***"));
  // The drain wait ran its two clock seconds before the last message.
  EXPECT_GE(system.now, started + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UploadFileTest,
    ::testing::Values(UploadCase{"crlf_lines", "one\r\ntwo\r\n", "one\rtwo\r"},
                      UploadCase{"lf_lines", "one\ntwo\n", "one\rtwo\r"},
                      UploadCase{"cr_only_lines_run_together", "one\rtwo\r", "onetwo"},
                      UploadCase{"ctrl_z_ends_the_file", "one\n\x1atwo\n", "one\r"},
                      UploadCase{"no_final_line_end", "last", "last"},
                      UploadCase{"high_bytes_unchanged", "\xE9t\xE9\xFF\n", "\xE9t\xE9\xFF\r"},
                      UploadCase{"empty_file", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadTest, MissingFileSendsNothing) {
  upload("nosuch.txt");
  EXPECT_EQ(line.sent(), "");
  EXPECT_EQ(row_text(2), "Unable to open nosuch.txt");
  EXPECT_FALSE(shown("FILE SENT"));
}

// A FIFO no one writes to would hold the open for ever, and with it the
// screen and Alt/X: each command gives its usual failure line at once.
TEST_F(UploadTest, AFifoGetsEachCommandsFailureLine) {
  ASSERT_EQ(mkfifo("PIPE", 0600), 0);
  ASSERT_EQ(mkfifo("PASSWORD.RMT", 0600), 0);
  upload("PIPE");
  keys.type("PIPE\r");
  capture_open();
  win_printf("\r\nUsage stats: Users=12 rcvd=345 sent=6 Max=7890\r\n");
  send_password();
  EXPECT_TRUE(shown("Unable to open PIPE"));
  EXPECT_TRUE(shown("Unable to open capture file PIPE"));
  EXPECT_TRUE(shown("Unable to open PASSWORD.RMT"));
  EXPECT_EQ(capture_file, nullptr);
  EXPECT_EQ(line.sent(), "");
}

TEST_F(UploadTest, EndedConsoleInputSendsNothing) {
  send_ascii_file();  // no keys: the console input has ended
  EXPECT_EQ(line.sent(), "");
  EXPECT_EQ(row_text(2), "Unable to open");
  EXPECT_FALSE(shown("FILE SENT"));
}

// A file that opens but cannot be read is not reported as sent: one line
// gives the reason. (/proc/self/mem opens, and its first read fails.)
TEST_F(UploadTest, ReadErrorIsReportedInsteadOfFileSent) {
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  upload("/proc/self/mem");
  EXPECT_EQ(line.sent(), "");
  EXPECT_FALSE(shown("FILE SENT")) << screen_text();
  const std::string reason = "Unable to read /proc/self/mem: ";
  const int row = find_row(reason);
  ASSERT_GT(row, 0) << screen_text();
  EXPECT_GT(row_text(row).size(), reason.size()) << "the reason follows";
}

// The far end echoes each line in capitals while the upload runs: the echo
// is shown, but makes no scrollback row and does not reach the capture.
TEST_F(UploadTest, BytesReceivedMeanwhileAreOnlyShown) {
  keys.type("cap.bin\r");
  capture_open();
  ASSERT_NE(capture_file, nullptr);
  line.on_send = [](MemoryLine& l, uint8_t b) {
    if (b == '\r')
      l.push("\r\n");
    else
      l.push(std::string(1, static_cast<char>(std::toupper(b))));
  };
  write_file("up.txt", "hello\nworld\n");
  upload("up.txt");

  EXPECT_EQ(line.sent(), "hello\rworld\r");
  EXPECT_TRUE(shown("HELLO"));
  EXPECT_TRUE(shown("WORLD"));
  EXPECT_TRUE(ring_empty());
  EXPECT_EQ(line.pending(), 0u);
  EXPECT_EQ(scrollback.line_count, 0);
  capture_close();
  EXPECT_EQ(read_file("cap.bin"), "");
}

// The echo is taken from the ring byte by byte as the upload goes, so a
// long file cannot fill the ring behind it.
TEST_F(UploadTest, EchoIsTakenAsTheUploadGoes) {
  size_t most_waiting = 0;
  line.on_send = [&most_waiting](MemoryLine& l, uint8_t b) {
    most_waiting = std::max(most_waiting, static_cast<size_t>(RX_RING_SIZE - rx_ring.free_count) + l.pending());
    l.push(std::string(1, static_cast<char>(b)));
  };
  // Far more than the ring holds; the echo comes back a transmit block at
  // a time.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a longer file\n";
  write_file("up.txt", text);
  upload("up.txt");
  EXPECT_EQ(line.sent().size(), text.size());
  EXPECT_LT(most_waiting, pc::Uart8250::TX_BLOCK_BYTES + 64u);
  EXPECT_TRUE(ring_empty());
}

// The reply to the last line, which can only come after it, is shown
// before the upload ends.
TEST_F(UploadTest, ReplyToTheLastLineIsShown) {
  line.on_send = [](MemoryLine& l, uint8_t b) {
    if (b == '\r') l.push("late reply");
  };
  write_file("up.txt", "x\n");
  upload("up.txt");
  EXPECT_TRUE(shown("late reply"));
  EXPECT_TRUE(ring_empty());
}

}  // namespace
}  // namespace test
