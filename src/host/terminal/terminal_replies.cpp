// Terminal replies by their ECMA-48 shape (ESC [ parameters intermediates
// final; ESC ] / P / _ / ^ strings ended by ST or, for OSC, BEL), as xterm's
// ctlseqs document them. A control sequence that no terminal sends as a
// reply is a key (CSI 15~ is F5) and passes unchanged to libtermkey.
#include "host/terminal/terminal_replies.h"

#include <cstddef>
#include <iterator>

namespace host {
namespace {

constexpr char ESC = 0x1B;
constexpr char BEL = 0x07;
// Longer than any key or reply: a "sequence" that runs on was typed.
constexpr size_t kMaxControlSequence = 64;
constexpr size_t kMaxString = 4096;
constexpr int kX10MouseBytes = 3;  // CSI M, then button, column, row

enum class Kind { key, reply, incomplete };
struct Found {
  Kind kind;
  size_t length;  // from the ESC: the reply's bytes, or a key's to pass on
};

struct Csi {
  std::string_view params, intermediates;
  char final;
};

bool leads(std::string_view params, char c) { return !params.empty() && params[0] == c; }

// Two plain numbers "a;b", as in a position report.
bool two_numbers(std::string_view p, int& a, int& b) {
  int* target = &a;
  a = b = 0;
  int fields = 1;
  bool digit = false;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      *target = *target * 10 + (c - '0');
      if (*target > 100000) return false;
      digit = true;
    } else if (c == ';' && fields == 1 && digit) {
      target = &b;
      fields = 2;
      digit = false;
    } else {
      return false;
    }
  }
  return fields == 2 && digit;
}

// CSI row;col R. F3 with modifiers is CSI 1;m R (m 2-16), so only a
// report from another row, or a column beyond any modifier, is told apart.
bool position_report(const Csi& c) {
  if (leads(c.params, '?')) return true;
  int row = 0, col = 0;
  return two_numbers(c.params, row, col) && (row != 1 || col > 16);
}

struct CsiReplyRule {
  char final;
  bool (*matches)(const Csi&);
};

constexpr CsiReplyRule kCsiReplies[] = {
    // SGR mouse press and release; urxvt's mouse (CSI b;x;y M)
    {'M', [](const Csi& c) { return leads(c.params, '<') || c.params.find(';') != std::string_view::npos; }},
    {'m', [](const Csi& c) { return leads(c.params, '<'); }},
    // focus in and out
    {'I', [](const Csi& c) { return c.params.empty() && c.intermediates.empty(); }},
    {'O', [](const Csi& c) { return c.params.empty() && c.intermediates.empty(); }},
    {'R', position_report},
    // primary, secondary and tertiary device attributes
    {'c', [](const Csi& c) { return leads(c.params, '?') || leads(c.params, '>') || leads(c.params, '='); }},
    {'n', [](const Csi&) { return true; }},  // device status
    {'y', [](const Csi& c) { return c.intermediates == "$"; }},  // mode report
    {'t', [](const Csi&) { return true; }},  // window size and position
    {'x', [](const Csi&) { return true; }},  // terminal parameters
    {'u', [](const Csi& c) { return leads(c.params, '?'); }},  // keyboard protocol flags
    {'~', [](const Csi& c) { return c.params == "200" || c.params == "201"; }},  // paste start, end
};

bool is_reply(const Csi& c) {
  for (const CsiReplyRule& rule : kCsiReplies)
    if (rule.final == c.final && rule.matches(c)) return true;
  return false;
}

Found scan_csi(std::string_view s) {
  size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  size_t j = i;
  while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x2F) ++j;
  if (j >= s.size()) return {s.size() > kMaxControlSequence ? Kind::key : Kind::incomplete, 1};
  if (s[j] < 0x40 || s[j] > 0x7E) return {Kind::key, 1};
  const Csi csi{s.substr(2, i - 2), s.substr(i, j - i), s[j]};
  const size_t length = j + 1;
  if (csi.final == 'M' && csi.params.empty() && csi.intermediates.empty()) {
    if (s.size() < length + kX10MouseBytes) return {Kind::incomplete, 0};
    return {Kind::reply, length + kX10MouseBytes};
  }
  return {is_reply(csi) ? Kind::reply : Kind::key, length};
}

// ESC ] ... BEL or ST (OSC); ESC P / _ / ^ ... ST. Replies hold no
// control characters, so one of those means the ESC was a typed Alt.
Found scan_string(std::string_view s, bool bel_ends) {
  for (size_t i = 2; i < s.size(); ++i) {
    const char c = s[i];
    if (c == BEL && bel_ends) return {Kind::reply, i + 1};
    if (c == ESC) {
      if (i + 1 == s.size()) return {Kind::incomplete, 0};
      return s[i + 1] == '\\' ? Found{Kind::reply, i + 2} : Found{Kind::key, 1};
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {Kind::key, 1};
  }
  return {s.size() > kMaxString ? Kind::key : Kind::incomplete, 1};
}

// `s` starts with ESC.
Found scan_escape(std::string_view s) {
  if (s.size() < 2) return {Kind::incomplete, 0};
  switch (s[1]) {
    case '[':
      return scan_csi(s);
    case ']':
      return scan_string(s, true);
    case 'P':
    case '_':
    case '^':
      return scan_string(s, false);
    default:
      return {Kind::key, 1};
  }
}

}  // namespace

void TerminalReplyFilter::feed(std::string_view in, std::string& out) {
  held_.append(in);
  const std::string_view all(held_);
  size_t pos = 0, copied = 0;
  for (size_t esc; (esc = all.find(ESC, pos)) != std::string_view::npos;) {
    const Found f = scan_escape(all.substr(esc));
    if (f.kind == Kind::incomplete) {
      out.append(all.substr(copied, esc - copied));
      held_.erase(0, esc);
      return;
    }
    if (f.kind == Kind::reply) {
      out.append(all.substr(copied, esc - copied));
      copied = esc + f.length;
    }
    pos = esc + f.length;
  }
  out.append(all.substr(copied));
  held_.clear();
}

void TerminalReplyFilter::flush(std::string& out) {
  out += held_;
  held_.clear();
}

}  // namespace host
