// Readable names for parameterised tests, so that a test list shows what
// each case is instead of an index and a dump of its bytes.
#pragma once

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace test {

// The words joined by '_'; in each, a run of anything but letters and
// digits becomes one '_', none at the ends. Nothing at all: "empty".
inline std::string param_name(std::initializer_list<std::string> words) {
  std::string name;
  for (const std::string& word : words) {
    if (!name.empty()) name += '_';
    for (unsigned char c : word) {
      if (std::isalnum(c))
        name += static_cast<char>(c);
      else if (!name.empty() && name.back() != '_')
        name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
  }
  return name.empty() ? "empty" : name;
}

// Two hex digits, as scan codes and characters are written.
inline std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

}  // namespace test
