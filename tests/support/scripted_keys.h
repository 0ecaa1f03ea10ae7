// A keyboard that types a script.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "pc/host_ports.h"

namespace test {

class ScriptedKeys : public pc::KeySource {
 public:
  // Plain characters with the scan codes of a US keyboard where it matters
  // little: Enter, Backspace, Escape and letters get their real ones.
  void type(const std::string& text);
  void key(uint8_t scan, uint8_t ch, bool ctrl = false, bool alt = false, bool shift = false) {
    keys_.push_back(pc::KeyEvent{scan, ch, shift, ctrl, alt});
    if (on_input) on_input();
  }
  // Called after each key is queued, as the host's key reader wakes the
  // machine (the fixture wires it to Machine::notify).
  std::function<void()> on_input;
  // Extended keys (character byte 0): F1 = 3Bh ... F10 = 44h, Home 47h,
  // Up 48h, PgUp 49h, Left 4Bh, Right 4Dh, End 4Fh, Down 50h, PgDn 51h.
  void extended(uint8_t scan) { key(scan, 0); }
  void grey(uint8_t scan) { key(scan, 0xE0); }  // grey cursor block
  void alt(char letter);                         // Alt+letter: char 0
  void enter() { key(0x1C, 0x0D); }
  size_t pending() const { return keys_.size(); }
  // Once the script is typed, console input reads as ended.
  bool end_when_empty = true;

  bool next(pc::KeyEvent& k) override {
    if (keys_.empty()) return false;
    k = keys_.front();
    keys_.pop_front();
    return true;
  }
  bool ended() override { return end_when_empty && keys_.empty(); }

 private:
  std::deque<pc::KeyEvent> keys_;
};

inline uint8_t us_scan_for(char c) {
  static const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2B};
  char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (int r = 0; r < 4; ++r)
    for (int i = 0; rows[r][i]; ++i)
      if (rows[r][i] == lc) return static_cast<uint8_t>(starts[r] + i);
  if (c == ' ') return 0x39;
  if (c == '\r') return 0x1C;
  if (c == '\b') return 0x0E;
  if (c == 27) return 0x01;
  if (c == '\t') return 0x0F;
  return 0;
}

inline void ScriptedKeys::type(const std::string& text) {
  for (char c : text) key(us_scan_for(c), static_cast<uint8_t>(c));
}

inline void ScriptedKeys::alt(char letter) { key(us_scan_for(letter), 0, false, true); }

}  // namespace test
