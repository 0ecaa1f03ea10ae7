#include "host/tnc/tnc_commands.h"

#include <cctype>

namespace host {

namespace {

struct CommandName {
  const char* name;
  size_t shortest;    // fewest letters that still name it
  const char* alias;  // another name, matched whole; may be null
  TncCommand command;
};

// CONNECT takes the single C, as on a TNC-2; CONVERSE then needs CONV.
constexpr CommandName kCommands[] = {
    {"CONNECT", 1, nullptr, TncCommand::connect},
    {"CONVERSE", 4, "K", TncCommand::converse},
    {"DISCONNECT", 1, nullptr, TncCommand::disconnect},
    {"ECHO", 1, nullptr, TncCommand::echo},
    {"HELP", 1, "?", TncCommand::help},
    {"MYCALL", 2, nullptr, TncCommand::mycall},
    {"TRANS", 1, nullptr, TncCommand::trans},
};

std::string upper(std::string_view word) {
  std::string s(word);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<TncCommand> tnc_find_command(std::string_view word) {
  const std::string w = upper(word);
  for (const CommandName& c : kCommands) {
    if (c.alias && w == c.alias) return c.command;
    const std::string_view name(c.name);
    if (w.size() >= c.shortest && w.size() <= name.size() && name.substr(0, w.size()) == w)
      return c.command;
  }
  return std::nullopt;
}

std::optional<std::string> tnc_callsign(std::string_view word) {
  const std::string w = upper(word);
  const size_t dash = w.find('-');
  const std::string call = w.substr(0, dash);
  if (call.empty() || call.size() > 6) return std::nullopt;
  for (char c : call)
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  if (dash == std::string::npos) return call;
  const std::string ssid = w.substr(dash + 1);
  if (ssid.empty() || ssid.size() > 2) return std::nullopt;
  for (char c : ssid)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const int number = std::stoi(ssid);
  if (number > 15) return std::nullopt;
  return number == 0 ? call : call + "-" + std::to_string(number);
}

std::optional<bool> tnc_on_off(std::string_view word) {
  const std::string w = upper(word);
  if (w == "ON" || w == "YES") return true;
  if (w == "OFF" || w == "NO") return false;
  return std::nullopt;
}

std::vector<std::string_view> tnc_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

const std::vector<std::string>& tnc_help_lines() {
  static const std::vector<std::string> lines = {
      "CONNECT call   (C)    connect; the call names the station for this session",
      "DISCONNECT     (D)    end the connection",
      "CONVERSE       (K)    talk: lines go out on CR, Ctrl-C comes back here",
      "TRANS          (T)    transparent: binary both ways, for YAPP; to come back,",
      "                      wait 1 s, type Ctrl-C three times, wait 1 s",
      "ECHO ON|OFF    (E)    echo what is typed",
      "MYCALL [call]  (MY)   show or set this station's call",
      "HELP           (H)    this list",
  };
  return lines;
}

}  // namespace host
