// The user's screen: shows the machine's text video memory with ncursesw.
// All calls come from the program's thread (ncurses is not thread-safe).
#pragma once

#include <curses.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/terminal/display_colours.h"
#include "pc/host_ports.h"

namespace host {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

// Takes the user's character set for the C library (and so for ncursesw
// and libtermkey). The PC's glyphs go out in UTF-8 only when it is UTF-8;
// otherwise lines and blocks come from the terminal's line-drawing set,
// letters the locale has as they are, and the rest as ASCII look-alikes.
// Call once at start, before any display or key input is made.
void display_prepare_locale();

// The notice shown instead of the screen while the terminal is too small.
std::string too_small_notice(int cols, int rows);

// Where the host's status text goes, as a 0-based terminal row, or -1:
// the row below the 80x25 screen when the terminal has one, otherwise the
// screen's bottom row while the program leaves it blank and the cursor is
// elsewhere (at the start, on the help screen), so that no text of the
// program is ever covered.
int status_row(int terminal_rows, const uint8_t* cells, int cursor_row);

class NcursesDisplay : public pc::Display {
 public:
  // The bell rings at most once in this time, however many BELs come.
  static constexpr std::chrono::milliseconds kBellGap{200};

  // Takes over the terminal on `out`/`in` (newterm). `term` null means
  // $TERM. Throws std::runtime_error with a sentence when the terminal
  // type is unknown.
  NcursesDisplay(bool mono, std::FILE* out = stdout, std::FILE* in = stdin, const char* term = nullptr);
  ~NcursesDisplay() override;
  NcursesDisplay(const NcursesDisplay&) = delete;
  NcursesDisplay& operator=(const NcursesDisplay&) = delete;

  void present(const uint8_t* cells, int cursor_row, int cursor_col) override;
  // A line of the host's own (what the line is) beside the program's
  // screen, never in video memory: at status_row() and in the terminal's
  // title where the terminal has one.
  void set_status(const std::string& text);
  void bell() override;

  // Hands the terminal back in the user's own modes (for a child program
  // or a job-control stop), and takes it again with a full repaint.
  void suspend();
  void resume();
  // While suspended: prints the text of the last frame (what KAVOT said
  // before handing over, such as how to come back), up to its last
  // non-blank row, on the user's normal screen.
  void print_frame_text();
  // Raw mode and a full repaint after someone else changed the terminal
  // behind our back (a SIGSTOP'd job continued).
  void retake();
  // The terminal changed size: adopt `rows` x `cols` and repaint.
  void resize(int rows, int cols);
  // As resize(), with the size the terminal reports now.
  void resize_to_terminal();
  // Ends curses for good; the terminal is as it was found. Idempotent.
  void close();

  // What a signal handler may write to put the terminal back when the
  // orderly way is no longer possible (normal screen, cursor, attributes).
  const std::string& emergency_reset() const { return emergency_reset_; }

  ColourMode colour_mode() const { return mode_; }
  bool too_small() const { return too_small_; }

 private:
  void choose_colours(bool mono);
  void plan_glyphs();
  void append_text(std::string& out, uint8_t byte) const;
  void draw_cell(int index);
  void draw_frame();
  void draw_notice();
  void place_cursor();
  void draw_status();
  void set_title(const std::string& text);
  void send_title();
  void set_cursor_visible(bool visible);

  SCREEN* screen_ = nullptr;
  std::FILE* out_;
  ColourMode mode_ = ColourMode::mono;
  bool utf8_ = true;
  bool suspended_ = false;
  bool closed_ = false;
  bool too_small_ = false;
  bool repaint_ = true;  // next present redraws every cell
  int cursor_visible_ = -1;
  bool rung_once_ = false;
  std::chrono::steady_clock::time_point last_bell_{};
  uint8_t cells_[kScreenRows * kScreenCols * 2] = {};
  // How each byte of video memory is drawn on this terminal.
  struct GlyphForm {
    wchar_t ch = L' ';
    attr_t attrs = A_NORMAL;
  };
  std::array<GlyphForm, 256> glyphs_{};
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  std::string status_;
  bool status_changed_ = false;
  int status_shown_row_ = -1;
  bool title_set_ = false;
  std::string title_pending_;
  std::string emergency_reset_;
};

}  // namespace host
