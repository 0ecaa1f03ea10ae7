// What the user's terminal says by itself, told apart from typed keys:
// mouse reports (a program before us may have left mouse mode on), cursor
// position and device attribute replies, focus in/out, OSC/DCS/APC strings
// (colour and capability replies), bracketed-paste markers. None of it may
// reach the line as if it had been typed.
#pragma once

#include <string>
#include <string_view>

namespace host {

class TerminalReplyFilter {
 public:
  // The bytes of `in` that are keys are appended to `out`, in order. A
  // sequence that may still turn out to be a reply is held back until it
  // is complete.
  void feed(std::string_view in, std::string& out);
  // The terminal has been quiet for the key wait: what is held was typed
  // (Alt+] or Alt+P followed by more keys) and goes to `out` as it is.
  void flush(std::string& out);
  bool holding() const { return !held_.empty(); }
  void clear() { held_.clear(); }

 private:
  std::string held_;
};

}  // namespace host
