// The end-of-message line both forwarding directions know: a slash, then
// E and X in either case; anything may follow.
#pragma once

inline bool fwd_is_slash_ex(const char* line) {
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  return line[0] == '/' && upper(line[1]) == 'E' && upper(line[2]) == 'X';
}
