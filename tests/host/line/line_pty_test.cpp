// The pty line against the kernel: a peer opens the slave by its name,
// as a TNC simulator or socat would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host/line/line_pty.h"
#include "host/line_test_support.h"

namespace {

using linetest::Recorder;

std::unique_ptr<host::Line> open_pty(Recorder& rec, const std::string& link = "") {
  host::LineResult r = host::PtyLine::open(link, rec.callbacks());
  if (auto* e = std::get_if<host::LineError>(&r)) ADD_FAILURE() << e->text;
  auto* line = std::get_if<std::unique_ptr<host::Line>>(&r);
  return line ? std::move(*line) : nullptr;
}

int open_peer(const std::string& name) {
  return ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

TEST(PtyLine, EveryByteValueBothWays) {
  Recorder rec;
  auto line = open_pty(rec);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->name().rfind("/dev/pts/", 0), 0u) << line->name();
  EXPECT_EQ(line->describe(), "pty " + line->name());
  EXPECT_EQ(line->cts(), std::nullopt);
  int peer = open_peer(line->name());
  ASSERT_GE(peer, 0);

  // CR, LF, ^C, ^S, ^Z, DEL and 8-bit bytes all arrive unchanged.
  const std::string all = linetest::all_byte_values();
  linetest::send_all(*line, all + all);
  EXPECT_EQ(linetest::read_fd(peer, 512), all + all);
  ASSERT_TRUE(linetest::write_fd(peer, all));
  EXPECT_EQ(linetest::receive_n(*line, 256), all);
  ::close(peer);
}

// A little output waits for the flush; a long stream goes out while the
// program keeps queuing: the line's own thread writes it, so the program
// never waits for the kernel.
TEST(PtyLine, SentBytesWaitForTheFlushUnlessTheyMakeAStream) {
  Recorder rec;
  auto line = open_pty(rec);
  ASSERT_TRUE(line);
  int peer = open_peer(line->name());
  ASSERT_GE(peer, 0);
  auto send_bytewise = [&](int count, int step) {  // as the UART sends
    std::string text;
    for (int i = 0; i < count; ++i) {
      uint8_t c = static_cast<uint8_t>('A' + i * step % 26);
      text.push_back(static_cast<char>(c));
      EXPECT_EQ(line->send(&c, 1), 1u);
    }
    return text;
  };

  std::string text = send_bytewise(2000, 1);
  EXPECT_EQ(line->tx_room(), 64u * 1024 - 2000);
  pollfd p = {peer, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);  // nothing written yet
  line->flush();
  EXPECT_EQ(linetest::read_fd(peer, text.size()), text);
  EXPECT_EQ(line->tx_room(), 64u * 1024);

  text = send_bytewise(40000, 7);
  const std::string got = linetest::read_fd(peer, text.size(), 500);
  EXPECT_EQ(got, text.substr(0, got.size()));
  EXPECT_GE(got.size(), 16u * 1024);
  line->flush();
  EXPECT_EQ(got + linetest::read_fd(peer, text.size() - got.size()), text);
  ::close(peer);
}

TEST(PtyLine, ThePeerClosingTheSlaveIsNoHangUp) {
  Recorder rec;
  auto line = open_pty(rec);
  ASSERT_TRUE(line);
  for (int round = 0; round < 3; ++round) {
    int peer = open_peer(line->name());
    ASSERT_GE(peer, 0);
    std::string word = "round" + std::to_string(round);
    ASSERT_TRUE(linetest::write_fd(peer, word));
    EXPECT_EQ(linetest::receive_n(*line, word.size()), word);
    linetest::send_all(*line, word + "!");
    EXPECT_EQ(linetest::read_fd(peer, word.size() + 1), word + "!");
    ::close(peer);
  }
  EXPECT_EQ(rec.hangups.load(), 0);
  EXPECT_FALSE(line->down());
}

// Writes `total` bytes of a known pattern into `fd`, noting whenever the
// kernel has held it back for a while (nobody reading the other end).
class PatternWriter {
 public:
  static uint8_t byte_at(size_t i) { return static_cast<uint8_t>(i * 7 + i / 251); }

  PatternWriter(int fd, size_t total) : fd_(fd), total_(total) {
    thread_ = std::thread([this] { run(); });
  }
  ~PatternWriter() {
    stop_ = true;
    thread_.join();
  }
  size_t written() const { return written_.load(); }
  // Consecutive 50 ms waits for room with none coming.
  int stalls() const { return stalls_.load(); }

 private:
  void run() {
    uint8_t chunk[4096];
    while (!stop_ && written_ < total_) {
      size_t at = written_;
      size_t n = std::min(sizeof chunk, total_ - at);
      for (size_t i = 0; i < n; ++i) chunk[i] = byte_at(at + i);
      ssize_t k = ::write(fd_, chunk, n);
      if (k > 0) {
        written_ += static_cast<size_t>(k);
        stalls_ = 0;
        continue;
      }
      pollfd p = {fd_, POLLOUT, 0};
      if (::poll(&p, 1, 50) == 0) ++stalls_;
    }
  }
  int fd_;
  size_t total_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> written_{0};
  std::atomic<int> stalls_{0};
  std::thread thread_;
};

TEST(PtyLine, AMegabyteWithTheSenderHeldBackLosesNothing) {
  Recorder rec;
  auto line = open_pty(rec);
  ASSERT_TRUE(line);
  int peer = open_peer(line->name());
  ASSERT_GE(peer, 0);
  const size_t total = 1 << 20;
  std::vector<uint8_t> got;
  got.reserve(total);
  auto drain = [&] {
    uint8_t buf[8192];
    size_t n;
    while ((n = line->receive(buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
  };
  {
    PatternWriter writer(peer, total);

    // Nobody receives: the line's queue fills and then the kernel holds
    // the peer back.
    ASSERT_TRUE(linetest::wait_for([&] { return writer.stalls() >= 3; }));
    // One receive empties the queue in one go: it held no more than fits.
    std::vector<uint8_t> first(128 * 1024);
    size_t held = line->receive(first.data(), first.size());
    EXPECT_GT(held, 0u);
    EXPECT_LE(held, 64u * 1024);
    got.insert(got.end(), first.begin(), first.begin() + static_cast<long>(held));
    drain();
    // The stalls counted so far are from before that receive: once the
    // writer has gone on, any stall counted below is a new one.
    const size_t written = writer.written();
    ASSERT_TRUE(linetest::wait_for([&] {
      drain();
      return writer.written() > written;
    }));

    // RTS low while receiving all the time: the sender stalls after at
    // most what the line had queued and one more read, so the line has
    // stopped reading; RTS high lets it go on. Four rounds leave the
    // sender with bytes still to write in every one.
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      size_t before = got.size();
      line->set_modem_lines(true, false);
      linetest::wait_for([&] {
        drain();
        return writer.stalls() >= 3 || got.size() > before + 96 * 1024;
      });
      ASSERT_GE(writer.stalls(), 3);
      ASSERT_LE(got.size(), before + 96 * 1024) << "read on while RTS was low";
      line->set_modem_lines(true, true);
      ASSERT_TRUE(linetest::wait_for([&] {
        drain();
        return got.size() >= before + 150 * 1024;
      }));
    }
    ASSERT_TRUE(linetest::wait_for([&] {
      drain();
      return got.size() == total;
    }));
  }
  ASSERT_EQ(got.size(), total);
  size_t wrong = 0;
  for (size_t i = 0; i < total; ++i) wrong += got[i] != PatternWriter::byte_at(i);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(rec.hangups.load(), 0);
  ::close(peer);
}

// A consumer that sleeps until the line's wake whenever it finds nothing,
// as the machine's idle does, gets a stream in bursts to its last byte:
// the line wakes it whenever it may have found the queue empty, though
// not for every read.
TEST(PtyLine, AConsumerThatWaitsForTheWakeMissesNoByte) {
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  host::LineCallbacks cb;
  cb.wake = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++wakes;
    woken.notify_one();
  };
  host::LineResult r = host::PtyLine::open("", cb);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::Line>>(r));
  auto line = std::move(std::get<std::unique_ptr<host::Line>>(r));
  int peer = open_peer(line->name());
  ASSERT_GE(peer, 0);
  const size_t total = 256 * 1024;
  std::thread sender([&] {
    for (size_t sent = 0; sent < total;) {
      // Bursts of every size up to a few reads' worth, with pauses that
      // let the consumer run dry and sleep.
      std::string burst;
      for (size_t i = 0; i < 1 + sent % 9000 && sent + i < total; ++i)
        burst.push_back(static_cast<char>(PatternWriter::byte_at(sent + i)));
      if (!linetest::write_fd(peer, burst)) return;
      sent += burst.size();
      if (sent % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<uint8_t> got;
  int seen_wakes = 0;
  while (got.size() < total) {
    uint8_t buf[256];  // as the UART takes them
    const size_t n = line->receive(buf, sizeof buf);
    if (n > 0) {
      got.insert(got.end(), buf, buf + n);
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (!woken.wait_for(lock, std::chrono::milliseconds(linetest::kWaitMs), [&] { return wakes != seen_wakes; }))
      break;
    seen_wakes = wakes;
  }
  sender.join();
  ASSERT_EQ(got.size(), total) << "a wake-up was lost";
  size_t wrong = 0;
  for (size_t i = 0; i < total; ++i) wrong += got[i] != PatternWriter::byte_at(i);
  EXPECT_EQ(wrong, 0u);
  ::close(peer);
}

TEST(PtyLine, TheLinkPointsAtTheSlaveWhileTheLineIsOpen) {
  auto dir = std::filesystem::temp_directory_path() /
             ("kavot-pty-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string link = (dir / "tnc").string();
  std::filesystem::create_symlink("/nonexistent-old-target", link);  // a stale link is replaced
  Recorder rec;
  auto line = open_pty(rec, link);
  ASSERT_TRUE(line);
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), line->name());
  EXPECT_EQ(line->describe(), "pty " + line->name() + " (" + link + ")");
  int peer = open_peer(link);
  ASSERT_GE(peer, 0);
  linetest::send_all(*line, "via link");
  EXPECT_EQ(linetest::read_fd(peer, 8), "via link");
  ::close(peer);
  line.reset();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

  // Anything but a link is left alone.
  std::string plain = (dir / "plain").string();
  int fd = ::open(plain.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  host::LineResult r = host::PtyLine::open(plain, rec.callbacks());
  ASSERT_TRUE(std::holds_alternative<host::LineError>(r));
  EXPECT_EQ(std::get<host::LineError>(r).text,
            "cannot make the link " + plain +
                ": something other than a link is there (remove it or choose another name)");
  EXPECT_TRUE(std::filesystem::is_regular_file(plain));
  std::filesystem::remove_all(dir);
}

}  // namespace
