// The key reader on a real pty: bytes typed on the terminal side arrive as
// keystrokes, both while the program is busy (next() alone) and through
// the idle wait, a paused reader leaves the terminal alone, and a terminal
// that goes away ends the input.
#include "host/terminal/key_input.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <tuple>
#include <vector>

#include "host/host_system.h"

namespace {

using namespace std::chrono_literals;

class KeyInputOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    // Raw, as the display leaves the terminal.
    termios raw{};
    cfmakeraw(&raw);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, &raw, nullptr), 0);
    keys_ = std::make_unique<host::KeyInput>(slave_, [this] { ++wakes_; }, [this] { gone_ = true; });
    system_.attach_keys(keys_.get());
  }
  void TearDown() override {
    system_.attach_keys(nullptr);
    keys_.reset();
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

  // Keystrokes until `n` have come (or 5 s have passed), taken as a busy
  // program takes them: it asks, and never waits.
  std::vector<uint16_t> take(size_t n) {
    std::vector<uint16_t> words;
    const auto end = std::chrono::steady_clock::now() + 5s;
    pc::KeyEvent e;
    while (words.size() < n && std::chrono::steady_clock::now() < end) {
      if (keys_->next(e))
        words.push_back(static_cast<uint16_t>(e.scan << 8 | e.ch));
      else
        std::this_thread::sleep_for(2ms);
    }
    return words;
  }

  // One idle wait of the program, limited to `limit_ms`; how long it took.
  std::chrono::milliseconds idle_wait(int limit_ms) {
    const auto t0 = std::chrono::steady_clock::now();
    system_.wait_event(limit_ms);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  }
  std::vector<uint16_t> queued() {
    std::vector<uint16_t> words;
    pc::KeyEvent e;
    while (keys_->next(e)) words.push_back(static_cast<uint16_t>(e.scan << 8 | e.ch));
    return words;
  }

  host::LinuxSystem system_;
  int master_ = -1, slave_ = -1;
  std::atomic<int> wakes_{0};
  std::atomic<bool> gone_{false};
  std::unique_ptr<host::KeyInput> keys_;
};

TEST_F(KeyInputOnPty, TypedBytesBecomeKeystrokes) {
  type("\eOPa\r");
  EXPECT_EQ(take(3), (std::vector<uint16_t>{0x3B00, 0x1E61, 0x1C0D}));
  // A lone Escape counts once the wait time has passed, with no more bytes.
  type("\e");
  EXPECT_EQ(take(1), (std::vector<uint16_t>{0x011B}));
  // Letters read together with a sequence go to the parser with it, once.
  type("ab\eOP");
  EXPECT_EQ(take(3), (std::vector<uint16_t>{0x1E61, 0x3062, 0x3B00}));
  EXPECT_EQ(queued(), std::vector<uint16_t>{});
  EXPECT_FALSE(keys_->ended());
}

// A character read after an ESC of its own read is still Alt+character,
// and one after the start of a sequence is the rest of it: a letter goes
// past the parser only when nothing waits before it.
TEST_F(KeyInputOnPty, ALetterAfterACutShortSequenceIsPartOfIt) {
  pc::KeyEvent e;
  for (const auto& [first, then, word] : {std::tuple{"\e", "x", 0x2D00}, {"\eO", "P", 0x3B00}, {"\e[1", "5~", 0x3F00}}) {
    type(first);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (keys_->decide_within_ms() < 0 && std::chrono::steady_clock::now() < end) {
      EXPECT_FALSE(keys_->next(e));
      std::this_thread::sleep_for(2ms);
    }
    type(then);
    EXPECT_EQ(take(1), (std::vector<uint16_t>{static_cast<uint16_t>(word)})) << first << then;
  }
}

// The idle wait has no time limit of its own: a key must end it, and a
// lone ESC must end it once the escape wait is over, or Escape would
// only count with the next key.
TEST_F(KeyInputOnPty, AKeyAndTheEscapeTimeEndTheIdleWait) {
  std::thread typist([this] {
    std::this_thread::sleep_for(20ms);
    type("a");
  });
  EXPECT_LT(idle_wait(60000), 30s);
  typist.join();
  EXPECT_GE(wakes_.load(), 1);
  EXPECT_EQ(queued(), (std::vector<uint16_t>{0x1E61}));

  type("\e");
  std::vector<uint16_t> words;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (words.empty() && std::chrono::steady_clock::now() < end) {
    EXPECT_LT(idle_wait(60000), 30s);
    words = queued();
  }
  EXPECT_EQ(words, (std::vector<uint16_t>{0x011B}));
  // Nothing waits for time any more: a short wait runs to its end.
  EXPECT_GE(idle_wait(30), 25ms);
  EXPECT_TRUE(queued().empty());
}

TEST_F(KeyInputOnPty, PausedReaderLeavesTheTerminalToTheChild) {
  keys_->pause();
  type("x");
  std::this_thread::sleep_for(100ms);
  // Neither the idle wait nor a busy program's question reads it.
  EXPECT_GE(idle_wait(30), 25ms);
  pc::KeyEvent e;
  EXPECT_FALSE(keys_->next(e));
  // The byte is still there for whoever reads the terminal now.
  pollfd p{slave_, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1);
  keys_->resume();
  EXPECT_EQ(take(1), (std::vector<uint16_t>{0x2D78}));
}

TEST_F(KeyInputOnPty, TerminalGoneEndsTheInput) {
  type("q");
  EXPECT_EQ(take(1), (std::vector<uint16_t>{0x1071}));
  close(master_);
  master_ = -1;
  // A busy program asks, and is told once the end is seen.
  pc::KeyEvent e;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!keys_->ended() && std::chrono::steady_clock::now() < end) {
    EXPECT_FALSE(keys_->next(e));
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(keys_->ended());
  EXPECT_TRUE(gone_.load());
  // Pausing a reader that has stopped must not hang.
  keys_->pause();
  keys_->resume();
}

// xterm's terminfo names "ESC [ <" its mouse key, so libtermkey on its
// own would take three bytes of an SGR report and type the rest.
TEST_F(KeyInputOnPty, TerminalRepliesAreNotKeys) {
  type("\e[<0;10;10M\e[12;40R\e[I\e]11;rgb:0000/0000/0000\aa");
  type("\e[<0;10;1");
  std::this_thread::sleep_for(5ms);
  type("0mb");
  EXPECT_EQ(take(2), (std::vector<uint16_t>{0x1E61, 0x3062}));
  std::this_thread::sleep_for(100ms);
  pc::KeyEvent e;
  EXPECT_FALSE(keys_->next(e));
}

TEST_F(KeyInputOnPty, AHeldSequenceAndALongPasteLoseNothing) {
  type("\e]1");  // could be the start of a reply; a paste follows at once
  const std::string paste(1000, 'z');
  type(paste);
  const std::vector<uint16_t> words = take(1002);
  ASSERT_EQ(words.size(), 1002u);
  EXPECT_EQ(words[0], 0x1B00);  // Alt+]
  EXPECT_EQ(words[1], 0x0231);
  EXPECT_EQ(std::count(words.begin(), words.end(), 0x2C7A), 1000);
}

// A child program had the terminal when it went away (F9 in a window that
// was closed): libtermkey cannot start again on it, and the reader must
// still see the end instead of spinning.
TEST_F(KeyInputOnPty, TerminalGoneWhilePausedEndsTheInputOnResume) {
  keys_->pause();
  close(master_);
  master_ = -1;
  keys_->resume();
  // The idle wait sees the end at once, and waits on the terminal no more.
  EXPECT_LT(idle_wait(60000), 30s);
  EXPECT_TRUE(keys_->ended());
  EXPECT_TRUE(gone_.load());
  EXPECT_EQ(keys_->wait_fd(), -1);
}

}  // namespace
