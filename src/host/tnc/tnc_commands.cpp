/*
 * Turns the words of a command line into commands, flags, callsigns and digipeater paths, and
 * holds the limits of the numeric settings. A line is split into words, the first is looked up in
 * the command table, and the rest go to the parser that suits the command. The parsers keep no
 * state and report bad input as an empty optional, leaving the error text to the caller. Matching
 * works on an upper-case copy, so letter case has no effect.
 */
#include "host/tnc/tnc_commands.h"

#include <cctype>

namespace host {

namespace {

// A word matches when it is a start of `name` at least `shortest` letters long, so `shortest` and
// the row's place in the table together settle what an abbreviation means.
struct CommandName {
  const char* name;
  size_t shortest;    // fewest letters that still name it
  const char* alias;  // another name, matched whole; may be null
  TncCommand command;
};

// CONNECT takes the single C, as on a TNC-2; CONVERSE then needs CONV.
// Where two names share a start, the earlier row wins (RE is RETRY).
constexpr CommandName kCommands[] = {
    {"CONNECT", 1, nullptr, TncCommand::connect},
    {"CONVERSE", 4, "K", TncCommand::converse},
    {"CONOK", 4, nullptr, TncCommand::conok},
    {"CHECK", 2, nullptr, TncCommand::check},
    {"DISCONNECT", 1, nullptr, TncCommand::disconnect},
    {"ECHO", 1, nullptr, TncCommand::echo},
    {"FRACK", 1, nullptr, TncCommand::frack},
    {"HELP", 1, "?", TncCommand::help},
    {"HBAUD", 2, nullptr, TncCommand::hbaud},
    {"MONITOR", 1, nullptr, TncCommand::monitor},
    {"MHEARD", 2, nullptr, TncCommand::mheard},
    {"MYCALL", 2, nullptr, TncCommand::mycall},
    {"MAXFRAME", 3, nullptr, TncCommand::maxframe},
    {"PACLEN", 1, nullptr, TncCommand::paclen},
    {"PERSIST", 2, nullptr, TncCommand::persist},
    {"RETRY", 2, nullptr, TncCommand::retry},
    {"RESPTIME", 3, nullptr, TncCommand::resptime},
    {"SLOTTIME", 2, nullptr, TncCommand::slottime},
    {"TRANS", 1, nullptr, TncCommand::trans},
    {"TXDELAY", 2, nullptr, TncCommand::txdelay},
    {"UNPROTO", 1, nullptr, TncCommand::unproto},
};

// The ranges are inclusive. `field` is a pointer to member, so one routine can read or set
// whichever value a row names through settings.*field; a new numeric command needs a row here as
// well as in kCommands.
constexpr TncParameter kParameters[] = {
    {TncCommand::paclen, "PACLEN", 1, 256, &TncSettings::paclen},
    {TncCommand::maxframe, "MAXFRAME", 1, 7, &TncSettings::maxframe},
    {TncCommand::frack, "FRACK", 1, 15, &TncSettings::frack},
    {TncCommand::retry, "RETRY", 0, 15, &TncSettings::retry},
    {TncCommand::resptime, "RESPTIME", 0, 250, &TncSettings::resptime},
    {TncCommand::check, "CHECK", 0, 250, &TncSettings::check},
    {TncCommand::txdelay, "TXDELAY", 0, 255, &TncSettings::txdelay},
    {TncCommand::persist, "PERSIST", 0, 255, &TncSettings::persist},
    {TncCommand::slottime, "SLOTTIME", 0, 255, &TncSettings::slottime},
    {TncCommand::hbaud, "HBAUD", 300, 19200, &TncSettings::hbaud},
};

std::string upper(std::string_view word) {
  std::string s(word);
  // toupper is undefined for negative values other than EOF, and char may be signed, so the byte
  // goes through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The first matching row wins. CON fits CONNECT; CONV fails there because CONN differs, and goes
// on to CONVERSE; RES fails RETRY at its third letter and reaches RESPTIME. An empty word matches
// nothing, since each `shortest` is at least 1.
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

const TncParameter* tnc_parameter(TncCommand command) {
  for (const TncParameter& p : kParameters)
    if (p.command == command) return &p;
  return nullptr;
}

bool tnc_radio_only(TncCommand command) {
  switch (command) {
    case TncCommand::connect:
    case TncCommand::converse:
    case TncCommand::disconnect:
    case TncCommand::echo:
    case TncCommand::help:
    case TncCommand::mycall:
    case TncCommand::trans:
      return false;
    // A command not listed above counts as radio only, so a new one that should work over telnet
    // must be added to the list.
    default:
      return true;
  }
}

// Splits at the first dash and rebuilds the call from checked parts: ab1c-07 becomes AB1C-7,
// AB1C-0 becomes AB1C, and AB1C-16 is refused. A second dash lands in the SSID, where the length
// or digit test refuses it.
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
  // One or two digits are certain by now, so stoi cannot throw.
  const int number = std::stoi(ssid);
  if (number > 15) return std::nullopt;
  return number == 0 ? call : call + "-" + std::to_string(number);
}

// Each word is cut at its commas, so V D1,D2 D3 gives D1, D2 and D3. One bad call, or a ninth,
// refuses the whole path rather than shortening it.
std::optional<std::vector<std::string>> tnc_via(const std::vector<std::string_view>& words) {
  if (words.size() < 2) return std::nullopt;
  const std::string v = upper(words[0]);
  if (v != "V" && v != "VIA") return std::nullopt;
  constexpr size_t kMaxDigis = 8;
  std::vector<std::string> digis;
  for (size_t i = 1; i < words.size(); ++i) {
    std::string_view rest = words[i];
    while (true) {
      const size_t comma = rest.find(',');
      const std::string_view piece = rest.substr(0, comma);
      // Empty pieces come from a comma next to a space or another comma, as in "D1, D2", and are
      // passed over.
      if (!piece.empty()) {
        std::optional<std::string> call = tnc_callsign(piece);
        if (!call || digis.size() == kMaxDigis) return std::nullopt;
        digis.push_back(*call);
      }
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  if (digis.empty()) return std::nullopt;
  return digis;
}

std::optional<bool> tnc_on_off(std::string_view word) {
  const std::string w = upper(word);
  if (w == "ON" || w == "YES") return true;
  if (w == "OFF" || w == "NO") return false;
  return std::nullopt;
}

// The views point into `line`, so its text must outlive them.
std::vector<std::string_view> tnc_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of the line leave i equal to start, and no empty word is added for them.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

const std::vector<std::string>& tnc_help_lines() {
  static const std::vector<std::string> lines = {
      "CONNECT call [V digi[,digi...]] (C)  connect, on the radio via digipeaters",
      "DISCONNECT     (D)    end the connection, or stop a connect being tried",
      "CONVERSE       (K)    talk: lines go out on CR, Ctrl-C comes back here;",
      "                      on the radio, unconnected lines go out as UI frames",
      "TRANS          (T)    transparent: binary both ways, for YAPP; to come back,",
      "                      wait 1 s, type Ctrl-C three times, wait 1 s",
      "ECHO ON|OFF    (E)    echo what is typed",
      "MYCALL [call]  (MY)   show or set this station's call",
      "HELP           (H)    this list",
      "On the radio (kiss: and agw: lines):",
      "MONITOR ON|OFF (M)    show the frames heard while not connected",
      "MHEARD         (MH)   the stations heard, with the time last heard",
      "UNPROTO dest [V digi[,digi...]] (U)  where unconnected lines go",
      "CONOK ON|OFF   (CONO) accept calls from other stations",
      "PACLEN n       (P)    bytes per frame, 1-256",
      "MAXFRAME n     (MAX)  frames outstanding, 1-7",
      "FRACK n        (F)    seconds to wait for an acknowledgement, 1-15",
      "RETRY n        (RE)   tries before giving up, 0-15",
      "RESPTIME n     (RES)  acknowledgement delay, 100 ms units, 0-250",
      "CHECK n        (CH)   idle time before the link is polled, 10 s units, 0 off",
      "TXDELAY n      (TX)   key-up delay, 10 ms units (KISS)",
      "PERSIST n      (PE)   channel access persistence, 0-255 (KISS)",
      "SLOTTIME n     (SL)   channel access slot, 10 ms units (KISS)",
      "HBAUD n        (HB)   the radio's bit rate, for the link's timers (KISS)",
  };
  return lines;
}

}  // namespace host
