// The display on a real pty: what reaches the terminal are glyphs, never
// the bytes of video memory; an unchanged frame costs nothing; a small
// terminal gets the notice and a grown one the whole screen again.
#include "host/terminal/display_ncurses.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class DisplayOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LINES");
    unsetenv("COLUMNS");
    // A UTF-8 terminal unless a test says otherwise, whatever the
    // environment's locale.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    out_ = fdopen(dup(slave_), "w");
    in_ = fdopen(dup(slave_), "r");
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, static_cast<size_t>(n));
      }
    });
    for (int i = 0; i < 2000; ++i) {
      cells_[2 * i] = ' ';
      cells_[2 * i + 1] = 0x07;
    }
  }
  void TearDown() override {
    display_.reset();
    std::fclose(out_);
    std::fclose(in_);
    close(slave_);
    close(master_);  // ends the reader
    reader_.join();
  }

  void open(bool mono = false, const char* term = "xterm-256color") {
    display_ = std::make_unique<host::NcursesDisplay>(mono, out_, in_, term);
  }
  void put(int row, int col, const std::string& bytes, uint8_t attr = 0x07) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      cells_[(row * 80 + col + static_cast<int>(i)) * 2] = static_cast<uint8_t>(bytes[i]);
      cells_[(row * 80 + col + static_cast<int>(i)) * 2 + 1] = attr;
    }
  }
  // Everything the terminal got since the last call, once `text` is in it
  // (or after 5 s).
  std::string until(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (output_.find(text) != std::string::npos || std::chrono::steady_clock::now() > end) {
          std::string got;
          got.swap(output_);
          return got;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  std::string settle() {
    std::this_thread::sleep_for(100ms);
    std::lock_guard<std::mutex> lock(mutex_);
    std::string got;
    got.swap(output_);
    return got;
  }

  int master_ = -1, slave_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
  uint8_t cells_[4000];
  std::unique_ptr<host::NcursesDisplay> display_;
};

TEST_F(DisplayOnPty, VideoMemoryShowsAsGlyphs) {
  open();
  settle();
  // An ANSI clear-screen from the line, a smiley and a box corner.
  put(3, 10, "\x1b[2J\x01\xc9");
  display_->present(cells_, 3, 16);
  const std::string out = until("\u2554");
  EXPECT_NE(out.find("\u2190[2J\u263A\u2554"), std::string::npos) << out;
}

// A locale in ISO 8859-1, built for the test where the system has the
// sources (few systems install one); empty when it cannot be had.
std::string latin1_locale() {
  // Removed again when the test program ends.
  static const struct LocaleDir {
    std::string path = ::testing::TempDir() + "kavot-latin1-locale-" + std::to_string(::getpid());
    ~LocaleDir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } locale_dir;
  static const std::string name = [] {
    const std::string& dir = locale_dir.path;
    const std::string locale = "en_US.ISO-8859-1";
    // localedef gives 1 for mere warnings; whether the locale loads decides.
    const std::string cmd =
        "mkdir -p " + dir + " && localedef -i en_US -f ISO-8859-1 " + dir + "/" + locale + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == -1) return std::string();
    setenv("LOCPATH", dir.c_str(), 1);
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    const bool loads = std::setlocale(LC_CTYPE, locale.c_str()) != nullptr;
    std::setlocale(LC_CTYPE, saved.c_str());
    return loads ? locale : std::string();
  }();
  return name;
}

// Outside UTF-8 not one byte 80h-9Fh may reach the terminal, whatever
// video memory holds: an 8-bit terminal would take it for CSI, OSC or ST.
// Box lines come from the terminal's line-drawing set.
TEST_F(DisplayOnPty, OutsideUtf8NoControlBytesAndBoxesFromTheTerminalsSet) {
  std::vector<std::string> locales = {"C"};
  if (!latin1_locale().empty()) locales.push_back(latin1_locale());
  for (int i = 0; i < 2000; ++i) cells_[2 * i] = static_cast<uint8_t>(i);
  put(24, 0, "\xc9\xcd\xbb \x82t\x82 the end");  // a double-line corner, lines, "ete" with acutes
  for (const std::string& locale : locales) {
    for (const char* term : {"xterm-256color", "linux", "vt100"}) {
      SCOPED_TRACE(locale + " " + term);
      setenv("LC_ALL", locale.c_str(), 1);  // the user's locale, as KAVOT takes it
      host::display_prepare_locale();
      open(false, term);
      display_->present(cells_, 24, 0);
      std::string out = until("the end");
      out += settle();
      display_.reset();
      for (unsigned char c : out) ASSERT_FALSE(c >= 0x80 && c < 0xA0) << std::hex << int(c);
      EXPECT_NE(out.find("lqk"), std::string::npos);
      const bool latin1 = locale != "C";
      EXPECT_NE(out.find(latin1 ? "\xe9t\xe9" : "ete"), std::string::npos);
      if (!latin1) {
        for (unsigned char c : out) ASSERT_LT(c, 0x80);
      }
    }
  }
  unsetenv("LC_ALL");
}

TEST_F(DisplayOnPty, UnchangedFrameSendsNothing) {
  open();
  for (int row = 0; row < 25; ++row) put(row, 0, "a full line of text that stays as it is on row " + std::to_string(row));
  display_->present(cells_, 24, 79);
  until("row 24");
  settle();
  display_->present(cells_, 24, 79);
  EXPECT_EQ(settle(), "");
  put(10, 2, "J");
  display_->present(cells_, 24, 79);
  const std::string out = until("J");
  // A cursor move or two and the character, not the row.
  EXPECT_LT(out.size(), 40u) << out;
}

TEST_F(DisplayOnPty, TooSmallShowsTheNoticeAndGrowingRepaints) {
  open();
  put(12, 30, "still here");
  display_->present(cells_, 12, 40);
  until("still here");
  display_->resize(10, 40);
  EXPECT_TRUE(display_->too_small());
  const std::string notice = until("enlarge");
  EXPECT_NE(notice.find("KAVOT needs a"), std::string::npos) << notice;
  EXPECT_NE(notice.find("40x10"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("still here"), std::string::npos) << notice;
  // Frames that come meanwhile are kept and shown once it fits again.
  put(13, 30, "and this");
  display_->present(cells_, 13, 38);
  display_->resize(25, 80);
  EXPECT_FALSE(display_->too_small());
  const std::string back = until("and this");
  EXPECT_NE(back.find("still here"), std::string::npos) << back;
  EXPECT_NE(back.find("and this"), std::string::npos) << back;
}

TEST_F(DisplayOnPty, SuspendGivesTheTerminalBackAndResumeRepaints) {
  open();
  put(5, 5, "before the shell");
  display_->present(cells_, 5, 5);
  until("before the shell");
  put(7, 0, "Type EXIT\x1b[2J");
  display_->present(cells_, 8, 0);
  until("EXIT");
  display_->suspend();
  EXPECT_NE(until("\x1b[?1049l").find("\x1b[?1049l"), std::string::npos);  // normal screen back
  // What the screen said stays readable for the child's user, as text.
  display_->print_frame_text();
  // Wait for the whole text: the pty may hand it over in pieces.
  const std::string want = "before the shell\r\n\r\nType EXIT\u2190[2J\r\n";
  const std::string text = until(want);
  EXPECT_NE(text.find(want), std::string::npos) << text;
  display_->resume();
  const std::string out = until("before the shell");
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos) << out;
  EXPECT_NE(out.find("before the shell"), std::string::npos) << out;
}

TEST_F(DisplayOnPty, AFloodOfBellsRingsOnceInEachGap) {
  open();
  settle();
  for (int i = 0; i < 10000; ++i) display_->bell();
  std::string out = settle();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1) << out.size() << " bytes";
  std::this_thread::sleep_for(host::NcursesDisplay::kBellGap + 50ms);
  for (int i = 0; i < 10; ++i) display_->bell();
  out = settle();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
}

TEST_F(DisplayOnPty, ColoursFollowTheTerminal) {
  open(false, "xterm-256color");
  EXPECT_EQ(display_->colour_mode(), host::ColourMode::colour16);
  display_.reset();
  open(false, "linux");
  EXPECT_EQ(display_->colour_mode(), host::ColourMode::colour8);
  display_.reset();
  open(true, "xterm-256color");
  EXPECT_EQ(display_->colour_mode(), host::ColourMode::mono);
}

TEST_F(DisplayOnPty, UnknownTerminalTypeIsASentence) {
  try {
    open(false, "no-such-terminal");
    FAIL() << "accepted an unknown terminal type";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"no-such-terminal\""), std::string::npos) << e.what();
  }
}

// The host's status (the pty's name) shows in the title, and on the screen
// where it covers nothing of the program's: the row below a taller
// terminal's screen, or a blank bottom row the cursor is not on.
TEST_F(DisplayOnPty, StatusShowsInTheTitleAndOnTheScreenWhereItCoversNothing) {
  for (const char* term : {"xterm-256color", "tmux-256color"}) {
    SCOPED_TRACE(term);
    open(false, term);
    display_->set_status("Line: pty /dev/pts/9");
    put(0, 0, "top");
    display_->present(cells_, 1, 0);
    const std::string out = until("\007");  // the title comes last
    EXPECT_NE(out.find("\033]"), std::string::npos) << out;
    const size_t title = out.find("KAVOT - Line: pty /dev/pts/9\007");
    EXPECT_NE(title, std::string::npos) << out;
    EXPECT_NE(out.find("Line: pty /dev/pts/9"), title + 8) << "only in the title: " << out;
    display_.reset();
    EXPECT_NE(settle().find("\033[23;0t"), std::string::npos);  // the user's title back
  }
}

TEST(DisplayStatus, RowCoversNothingOfTheProgram) {
  uint8_t blank[4000];
  for (int i = 0; i < 2000; ++i) {
    blank[2 * i] = (i % 2) ? ' ' : 0;
    blank[2 * i + 1] = 0x17;
  }
  uint8_t used[4000];
  std::copy(std::begin(blank), std::end(blank), used);
  used[(24 * 80 + 79) * 2] = '.';
  const struct {
    int rows;
    const uint8_t* cells;
    int cursor_row;
    int want;
  } cases[] = {
      {25, blank, 12, 24},  // the bottom row is free
      {25, blank, 24, -1},  // the cursor is there: text is coming
      {25, used, 12, -1},   // the program wrote there
      {26, used, 24, 25},   // a taller terminal: always the row below
      {40, blank, 0, 25},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::status_row(c.rows, c.cells, c.cursor_row), c.want) << c.rows << " rows, cursor " << c.cursor_row;
}

TEST(DisplayNotice, Text) {
  EXPECT_EQ(host::too_small_notice(70, 20),
            "KAVOT needs a terminal of at least 80 columns and 25 rows; this one has 70x20. Please enlarge it.");
}

}  // namespace
