// ncursesw renders the frame: it knows the user's terminal through
// terminfo (xterm, tmux, the Linux console, a real VT) and sends only what
// changed. We add a cheap first filter: a frame equal to the last one
// costs one memcmp and no curses call, because the machine presents at
// every idle pass.
#include "host/terminal/display_ncurses.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <vector>

#include "host/terminal/cp437.h"
#include "host/terminal/glyph_fallback.h"
#include "host/signals.h"

namespace host {
namespace {

// The locale's own encoding of `c`, if it is one character cell wide and
// holds no control byte (C0, DEL or C1).
bool locale_draws(wchar_t c) {
  if (wcwidth(c) != 1) return false;
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t n = std::wcrtomb(bytes, c, &state);
  if (n == static_cast<size_t>(-1) || n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || (b >= 0x7F && b < 0xA0)) return false;
  }
  return true;
}

bool locale_is_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

std::string terminfo_string(const char* cap) {
  const char* s = tigetstr(cap);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::vector<std::string> wrap_words(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += line.empty() ? word : " " + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void display_prepare_locale() {
  // Only the character set: numbers and system messages stay as in C, so
  // that texts read the same whatever the user's language. No UTF-8 is
  // assumed where the locale does not say so: a terminal in an 8-bit set
  // would read UTF-8's continuation bytes 80h-9Fh as C1 controls (CSI,
  // OSC), and a station could drive it with the right glyphs.
  std::setlocale(LC_CTYPE, "");
}

int status_row(int terminal_rows, const uint8_t* cells, int cursor_row) {
  if (terminal_rows > kScreenRows) return kScreenRows;
  const int last = kScreenRows - 1;
  if (cursor_row == last) return -1;
  for (int c = 0; c < kScreenCols; ++c) {
    const uint8_t ch = cells[(last * kScreenCols + c) * 2];
    if (ch != ' ' && ch != 0) return -1;
  }
  return last;
}

std::string too_small_notice(int cols, int rows) {
  return "KAVOT needs a terminal of at least 80 columns and 25 rows; this one has " + std::to_string(cols) + "x" +
         std::to_string(rows) + ". Please enlarge it.";
}

NcursesDisplay::NcursesDisplay(bool mono, std::FILE* out, std::FILE* in, const char* term) : out_(out) {
  utf8_ = locale_is_utf8();
  const char* type = term ? term : std::getenv("TERM");
  if (type == nullptr || *type == '\0')
    throw std::runtime_error(
        "TERM is not set, so KAVOT cannot tell what terminal this is. Set TERM to your terminal's type "
        "(for example xterm-256color) and start KAVOT again.");
  screen_ = newterm(type, out, in);
  if (screen_ == nullptr)
    throw std::runtime_error(std::string("cannot drive a terminal of type \"") + type +
                             "\": the system has no description of it. Set TERM to your terminal's type "
                             "(for example xterm-256color) and start KAVOT again.");
  set_term(screen_);
  if (terminfo_string("cup").empty()) {
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    throw std::runtime_error(std::string("a terminal of type \"") + type +
                             "\" cannot place the cursor, so KAVOT cannot show its screen on it.");
  }
  // Raw: Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q are keys for the program; no CR
  // to LF on input, so Enter reads as CR.
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  // ncurses would peek at stdin during updates and cut them short; the
  // key thread owns stdin.
  typeahead(-1);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, TRUE);  // received text scrolls: let ncurses scroll too
  choose_colours(mono);
  plan_glyphs();
  emergency_reset_ = terminfo_string("sgr0") + terminfo_string("cnorm") + terminfo_string("rmcup");
  resize_to_terminal();
}

NcursesDisplay::~NcursesDisplay() { close(); }

void NcursesDisplay::choose_colours(bool mono) {
  mode_ = ColourMode::mono;
  if (mono || !has_colors()) return;
  start_color();
  if (COLORS >= 16 && COLOR_PAIRS >= 128)
    mode_ = ColourMode::colour16;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    mode_ = ColourMode::colour8;
  else
    return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  const int foregrounds = mode_ == ColourMode::colour16 ? 16 : 8;
  for (int fg = 0; fg < foregrounds; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      const short pair = colour_pair_for(fg, bg);
      if (pair != 0) init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
    }
}

void NcursesDisplay::plan_glyphs() {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    const auto glyph = static_cast<wchar_t>(cp437_glyph(byte));
    GlyphForm& form = glyphs_[b];
    form = {glyph, A_NORMAL};
    if (utf8_ || glyph < 0x80 || locale_draws(glyph)) continue;
    form.ch = static_cast<wchar_t>(ascii_lookalike(byte));
    if (const char key = acs_key(byte)) {
      // ncurses sends the cell's acsc letter as the terminal's own byte
      // for it, between the switches to and from the alternate set; a
      // terminal without that character keeps the ASCII look-alike.
      const chtype acs = NCURSES_ACS(key);
      const chtype sent = acs & A_CHARTEXT;
      if ((acs & A_ALTCHARSET) && sent >= 0x20 && sent != 0x7F && (sent < 0x80 || sent >= 0xA0))
        form = {static_cast<wchar_t>(key), A_ALTCHARSET};
    }
  }
}

void NcursesDisplay::present(const uint8_t* cells, int cursor_row, int cursor_col) {
  if (closed_) return;
  if (!suspended_ && signals_take_resize()) resize_to_terminal();
  const size_t bytes = sizeof cells_;
  if (suspended_ || too_small_) {
    std::memcpy(cells_, cells, bytes);
    cursor_row_ = cursor_row;
    cursor_col_ = cursor_col;
    return;
  }
  if (!repaint_ && !status_changed_ && cursor_row == cursor_row_ && cursor_col == cursor_col_ &&
      std::memcmp(cells, cells_, bytes) == 0)
    return;
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
    if (repaint_ || cells[2 * i] != cells_[2 * i] || cells[2 * i + 1] != cells_[2 * i + 1]) {
      cells_[2 * i] = cells[2 * i];
      cells_[2 * i + 1] = cells[2 * i + 1];
      draw_cell(i);
    }
  }
  cursor_row_ = cursor_row;
  cursor_col_ = cursor_col;
  draw_status();
  place_cursor();
  if (repaint_) clearok(curscr, TRUE);
  repaint_ = false;
  wrefresh(stdscr);
  if (!title_pending_.empty()) send_title();
}

void NcursesDisplay::set_status(const std::string& text) {
  if (closed_ || text == status_) return;
  status_ = text;
  status_changed_ = true;
  set_title(text.empty() ? text : "KAVOT - " + text);
}

// tsl/fsl where terminfo has them (tmux, screen); xterm's entries leave
// them out although xterm and its kin all take OSC 2. The title stack
// (CSI 22 t / 23 t) gives the user's own title back at the end.
void NcursesDisplay::set_title(const std::string& text) {
  std::string to = terminfo_string("tsl"), from = terminfo_string("fsl");
  const char* type = termname();
  if (to.empty() && type && (std::strncmp(type, "xterm", 5) == 0 || std::strncmp(type, "rxvt", 4) == 0)) {
    to = "\033]2;";
    from = "\007";
  }
  if (to.empty() || from.empty()) return;
  if (!title_set_) title_pending_ = "\033[22;0t";
  title_set_ = true;
  std::string clean;
  for (char c : text) clean += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  title_pending_ += to + clean + from;
}

// Straight to the terminal once curses has flushed its own output, so
// that the two never interleave.
void NcursesDisplay::send_title() {
  const int fd = fileno(out_);
  for (size_t done = 0; done < title_pending_.size();) {
    const ssize_t n = ::write(fd, title_pending_.data() + done, title_pending_.size() - done);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<size_t>(n);
  }
  title_pending_.clear();
}

void NcursesDisplay::draw_status() {
  const int row = status_.empty() || too_small_ ? -1 : status_row(LINES, cells_, cursor_row_);
  if (status_shown_row_ == kScreenRows - 1 && row != status_shown_row_)
    for (int c = 0; c < kScreenCols; ++c) draw_cell(status_shown_row_ * kScreenCols + c);
  if (status_shown_row_ == kScreenRows && row != status_shown_row_) {
    wmove(stdscr, kScreenRows, 0);
    wclrtoeol(stdscr);
  }
  status_shown_row_ = row;
  status_changed_ = false;
  if (row < 0) return;
  const int width = row == kScreenRows ? std::min(COLS, kScreenCols) : kScreenCols;
  std::string text = " " + status_ + " ";
  if (static_cast<int>(text.size()) > width) text.resize(static_cast<size_t>(width));
  wattr_set(stdscr, A_REVERSE, 0, nullptr);
  mvwaddstr(stdscr, row, width - static_cast<int>(text.size()), text.c_str());
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

void NcursesDisplay::bell() {
  if (closed_ || suspended_) return;
  // A station can send BELs by the megabyte: the user hears one now and
  // then, and the terminal is not flooded with them.
  const auto now = std::chrono::steady_clock::now();
  if (rung_once_ && now - last_bell_ < kBellGap) return;
  rung_once_ = true;
  last_bell_ = now;
  beep();
}

void NcursesDisplay::draw_cell(int index) {
  const uint8_t ch = cells_[2 * index];
  const CellStyle style = cell_style(cells_[2 * index + 1], mode_);
  wchar_t text[2] = {L' ', L'\0'};
  attr_t attrs = style.attrs;
  if (!style.blank) {
    text[0] = glyphs_[ch].ch;
    attrs |= glyphs_[ch].attrs;
  }
  cchar_t cell;
  setcchar(&cell, text, attrs, style.pair, nullptr);
  mvwadd_wch(stdscr, index / kScreenCols, index % kScreenCols, &cell);
}

void NcursesDisplay::draw_frame() {
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) draw_cell(i);
}

void NcursesDisplay::draw_notice() {
  const int width = COLS > 4 ? COLS - 2 : COLS;
  const std::vector<std::string> lines = wrap_words(too_small_notice(COLS, LINES), width);
  const int top = LINES > static_cast<int>(lines.size()) ? (LINES - static_cast<int>(lines.size())) / 2 : 0;
  for (size_t k = 0; k < lines.size() && top + static_cast<int>(k) < LINES; ++k) {
    const int len = static_cast<int>(lines[k].size());
    const int left = COLS > len ? (COLS - len) / 2 : 0;
    mvwaddnstr(stdscr, top + static_cast<int>(k), left, lines[k].c_str(), COLS - left);
  }
}

void NcursesDisplay::place_cursor() {
  const bool on_screen =
      cursor_row_ >= 0 && cursor_row_ < kScreenRows && cursor_col_ >= 0 && cursor_col_ < kScreenCols;
  if (on_screen) wmove(stdscr, cursor_row_, cursor_col_);
  set_cursor_visible(on_screen);
}

void NcursesDisplay::set_cursor_visible(bool visible) {
  if (cursor_visible_ == static_cast<int>(visible)) return;
  curs_set(visible ? 1 : 0);
  cursor_visible_ = visible;
}

void NcursesDisplay::resize(int rows, int cols) {
  if (closed_ || suspended_ || rows <= 0 || cols <= 0) return;
  resizeterm(rows, cols);
  too_small_ = rows < kScreenRows || cols < kScreenCols;
  werase(stdscr);
  status_shown_row_ = -1;
  // The terminal's contents are unknown after a resize (it may reflow).
  clearok(curscr, TRUE);
  if (too_small_) {
    draw_notice();
    set_cursor_visible(false);
  } else {
    draw_frame();
    draw_status();
    place_cursor();
  }
  repaint_ = false;
  wrefresh(stdscr);
}

void NcursesDisplay::resize_to_terminal() {
  winsize ws{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resize(ws.ws_row, ws.ws_col);
  else
    resize(LINES, COLS);
}

void NcursesDisplay::suspend() {
  if (closed_ || suspended_) return;
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void NcursesDisplay::print_frame_text() {
  if (closed_ || !suspended_) return;
  std::vector<std::string> rows;
  for (int r = 0; r < kScreenRows; ++r) {
    std::string row;
    size_t kept = 0;
    for (int c = 0; c < kScreenCols; ++c) {
      const uint8_t byte = cells_[(r * kScreenCols + c) * 2];
      append_text(row, byte);
      if (byte != ' ' && byte != 0 && byte != 0xFF) kept = row.size();
    }
    rows.push_back(row.substr(0, kept));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  for (const std::string& row : rows) std::fprintf(out_, "%s\n", row.c_str());
  std::fflush(out_);
}

// As draw_cell() shows the byte, for plain text outside curses: a
// line-drawing character becomes its ASCII look-alike there.
void NcursesDisplay::append_text(std::string& out, uint8_t byte) const {
  const GlyphForm& form = glyphs_[byte];
  if (utf8_) {
    append_utf8(out, cp437_glyph(byte));
  } else if (form.attrs & A_ALTCHARSET) {
    out += ascii_lookalike(byte);
  } else {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t n = std::wcrtomb(bytes, form.ch, &state);
    if (n == static_cast<size_t>(-1))
      out += ascii_lookalike(byte);
    else
      out.append(bytes, n);
  }
}

void NcursesDisplay::resume() {
  if (closed_ || !suspended_) return;
  reset_prog_mode();
  suspended_ = false;
  cursor_visible_ = -1;
  signals_take_resize();  // the size is read now anyway
  resize_to_terminal();
}

void NcursesDisplay::retake() {
  if (closed_ || suspended_) return;
  reset_prog_mode();
  cursor_visible_ = -1;
  signals_take_resize();
  resize_to_terminal();
}

void NcursesDisplay::close() {
  if (closed_ || screen_ == nullptr) return;
  closed_ = true;
  set_term(screen_);
  if (!suspended_) endwin();
  if (title_set_) {
    title_pending_ = "\033[23;0t";
    send_title();
  }
  delscreen(screen_);
  screen_ = nullptr;
}

}  // namespace host

// ncurses keeps one "prescreen" per process from newterm() to exit and
// never frees it; under LeakSanitizer (the sanitizer build) that would
// fail every run that opened a display.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }
