// The capture file: what lands in it, and how its life ends.
#include <filesystem>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "pc/dos_files.h"
#include "pc/machine.h"
#include "support/file_size_limit.h"
#include "transfer/capture.h"
#include "transfer_fixture.h"

namespace test {
namespace {

class CaptureTest : public TransferTest {
 protected:
  // The name and Enter are queued first because capture_open reads them at its prompt; with no
  // keys queued, console input counts as ended.
  void open_capture(const std::string& name) {
    keys.type(name + "\r");
    capture_open();
  }

  // Every byte value, and a few sequences that mean something to a
  // terminal, in one stream.
  static std::string all_kinds_of_bytes() {
    // The zero byte is added on its own, since appending a literal stops at the first zero. CR LF
    // and 1A are in the stream because a file handled as text could change or end at them.
    std::string s = "Hello\r\n\x07\xFF";
    s.push_back('\0');
    s += "\x1b[2J\x1a\b\tend\r\n";
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
  }
};

TEST_F(CaptureTest, HoldsEveryReceivedByteUnchanged) {
  open_capture("rx.cap");
  EXPECT_NE(capture_file, nullptr);
  EXPECT_EQ(row_text(1), "Enter file name to capture to: rx.cap");
  EXPECT_EQ(row_text(2), "Capture file rx.cap opened");

  const std::string bytes = all_kinds_of_bytes();
  line.push(bytes);
  receive_all();
  // Closing comes before the file is read, as the last bytes may still be in the stream's buffer.
  capture_close();

  EXPECT_EQ(capture_file, nullptr);
  EXPECT_EQ(read_file("rx.cap"), bytes);
  EXPECT_NE(screen_text().find("Capture file rx.cap closed"), std::string::npos);
}

TEST_F(CaptureTest, BytesTakenByACommandAreNotCaptured) {
  open_capture("rx.cap");
  line.push("taken");
  // These bytes are taken straight from the ring with com_getc, as a command would take them. The
  // limit on tries ends the loop if they never arrive.
  for (int got = 0, tries = 0; got < 5 && tries < 1000; ++tries) {
    if (com_getc() == -1)
      deliver();
    else
      ++got;
  }
  // A leftover byte of the first push would be captured by receive_all below and spoil the
  // comparison.
  ASSERT_TRUE(ring_empty());
  line.push("shown");
  receive_all();
  capture_close();
  EXPECT_EQ(read_file("rx.cap"), "shown");
}

TEST_F(CaptureTest, OpenEmptiesAnExistingFile) {
  write_file("old.cap", "what an earlier session caught");
  open_capture("old.cap");
  // Checked before anything is received, so it is the opening itself that empties the file.
  EXPECT_EQ(read_file("old.cap"), "");
  line.push("new");
  receive_all();
  capture_close();
  EXPECT_EQ(read_file("old.cap"), "new");
}

TEST_F(CaptureTest, OpenOverAnOpenCaptureClosesItFirst) {
  open_capture("a.cap");
  line.push("one");
  receive_all();
  open_capture("b.cap");
  line.push("two");
  receive_all();
  capture_close();

  EXPECT_EQ(read_file("a.cap"), "one");
  EXPECT_EQ(read_file("b.cap"), "two");
  const std::string s = screen_text();
  // The order on the screen proves the order of the steps: a.cap is closed, then the new prompt
  // appears, then b.cap is opened.
  const auto closed = s.find("Capture file a.cap closed");
  const auto prompt = s.rfind("Enter file name to capture to: b.cap");
  ASSERT_NE(closed, std::string::npos);
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_LT(closed, prompt);
  EXPECT_GT(s.find("Capture file b.cap opened"), prompt);
}

TEST_F(CaptureTest, AFailedReopenStillClosesTheOldCapture) {
  open_capture("a.cap");
  line.push("one");
  receive_all();
  open_capture("no-such-dir/b.cap");
  // The old capture is gone even though no new one took its place, so the bytes that follow go to
  // no file and a.cap keeps just "one".
  EXPECT_EQ(capture_file, nullptr);
  line.push("after");
  receive_all();

  EXPECT_EQ(read_file("a.cap"), "one");
  const std::string s = screen_text();
  const auto closed = s.find("Capture file a.cap closed");
  const auto failed = s.find("Unable to open capture file no-such-dir/b.cap");
  ASSERT_NE(closed, std::string::npos);
  ASSERT_NE(failed, std::string::npos);
  EXPECT_LT(closed, failed);
}

TEST_F(CaptureTest, CloseWithNoCaptureShowsNothing) {
  // The cells and the cursor are both compared, so even an empty line put out by capture_close
  // would be noticed.
  const std::string before = cells();
  const int row = cursor_row1(), col = cursor_col1();
  capture_close();
  EXPECT_EQ(cells(), before);
  EXPECT_EQ(cursor_row1(), row);
  EXPECT_EQ(cursor_col1(), col);
}

TEST_F(CaptureTest, EndedConsoleInputOpensNothing) {
  capture_open();  // no keys: the console input has ended
  EXPECT_EQ(capture_file, nullptr);
  EXPECT_EQ(row_text(2), "Unable to open capture file");
}

TEST_F(CaptureTest, AFailedWriteIsReportedAtClose) {
  open_capture("full.cap");
  ASSERT_NE(capture_file, nullptr);
  line.push("lost on a full disk");
  {
    // The file is opened before the limit starts, so opening works and writing fails. The guard
    // spans receiving and closing, because buffered bytes may be written in either.
    test::FileSizeLimit full(0);
    receive_all();
    capture_close();
  }
  const std::string s = screen_text();
  EXPECT_NE(s.find("Capture file full.cap closed"), std::string::npos);
  EXPECT_NE(s.find("Capture file full.cap is incomplete: writing it failed"), std::string::npos);
}

// tail -f shows what came in, and a crash loses little: the bytes reach
// the file soon after the line goes quiet, and about once a second while
// it is busy, never one write per byte.
TEST_F(CaptureTest, CapturedBytesReachTheDiskSoonAfterAQuietLine) {
  open_capture("soon.cap");
  line.push("hello\r\n");
  receive_all();
  EXPECT_EQ(read_file("soon.cap"), "");  // in the stream's buffer
  // Time here is the fake clock, which each idle wait moves on, so the test does not really sleep.
  // If nothing is written, the wait ends after 5000 ms and the next check fails.
  const int64_t quiet_since = system.mono_ms;
  while (read_file("soon.cap").empty() && system.mono_ms - quiet_since < 5000) pc_idle();
  EXPECT_EQ(read_file("soon.cap"), "hello\r\n");
  EXPECT_LE(system.mono_ms - quiet_since, 300);
}

TEST_F(CaptureTest, ABusyLineIsWrittenAboutOnceASecond) {
  open_capture("busy.cap");
  size_t received = 0;
  std::vector<size_t> sizes_seen;
  const int64_t start = system.mono_ms;
  // One byte every 10 ms for 5 s: the line never goes quiet.
  for (int i = 0; i < 500; ++i) {
    line.push("x");
    receive_all();
    ++received;
    // The clock is moved by hand so that each round takes at least 10 ms, whether or not idle
    // waits as well.
    system.mono_ms += 10;
    machine->idle();
    const size_t on_disk = read_file("busy.cap").size();
    // At one byte per 10 ms or more, a second brings at most 100 bytes; the other 20 are slack for
    // a write that comes a little late.
    EXPECT_LE(received - on_disk, 120u) << "at " << system.mono_ms << " ms";
    // Each new size stands for one write that reached the file, and the first entry is the size at
    // the start.
    if (sizes_seen.empty() || sizes_seen.back() != on_disk) sizes_seen.push_back(on_disk);
  }
  const int64_t seconds = (system.mono_ms - start) / 1000;
  // For a run of 5 seconds this allows 4 to 7 different sizes, far from the 500 that one write per
  // byte would give.
  EXPECT_LE(static_cast<int64_t>(sizes_seen.size()), seconds + 2);
  EXPECT_GE(static_cast<int64_t>(sizes_seen.size()), seconds - 1);
}

// A write that fails, whenever it fails, is told once the terminal is back,
// naming the file.
TEST_F(CaptureTest, AFailedWriteIsReportedAtTheProgramsEnd) {
  // Both ways to end are run in turn, each with a freshly started program, so nothing is left from
  // the round before.
  for (const bool by_quit : {true, false}) {
    start_program();
    open_capture("end.cap");
    line.push(std::string(3000, 'e'));
    int status = -1;
    {
      // Of the 3000 bytes just the first 1000 fit, so the file is begun and then cut short. The
      // guard lasts until the program has ended, when the remaining bytes are flushed.
      test::FileSizeLimit full(1000);
      receive_all();
      if (by_quit) {
        status = run_until_exit([] { quit_program(); });
      } else {
        machine->request_stop(0);
        status = run_until_exit([this] { deliver(); });
      }
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pc::dos_files_take_end_report(*machine),
              std::vector<std::string>{"not everything written to end.cap reached the disk: File too large."});
    // Taking the report also clears it, so the same failure is not told twice.
    EXPECT_TRUE(pc::dos_files_take_end_report(*machine).empty());
  }
}

// However the program ends, what was received is on disk.
class CaptureEndTest : public CaptureTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CaptureEndTest, FileIsCompleteWhenTheProgramEnds) {
  open_capture("end.cap");
  std::string bytes;
  // As 7 is odd, i * 7 runs through all 256 byte values before it repeats, and 3000 bytes cover
  // them more than eleven times.
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7));
  line.push(bytes);
  receive_all();

  const std::string how = GetParam();
  int status = -1;
  if (how == "quit") {
    status = run_until_exit([] { quit_program(); });
  } else {
    // What SIGTERM and SIGHUP do: the next interrupt window ends the run.
    machine->request_stop(0);
    status = run_until_exit([this] { deliver(); });
  }
  EXPECT_EQ(status, 0);
  // The test does not call capture_close: the end of the program has to write out what was still
  // buffered.
  EXPECT_EQ(read_file("end.cap"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Ends, CaptureEndTest, ::testing::Values("quit", "stop_request"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace test
