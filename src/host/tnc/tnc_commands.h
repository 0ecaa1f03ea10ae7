// The words of the built-in TNC's command mode, TNC-2 style: command
// names and their abbreviations, callsigns, ON/OFF, and the help text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/tnc/tnc_settings.h"

namespace host {

enum class TncCommand {
  connect, converse, disconnect, echo, help, mycall, trans,
  // Radio links only.
  monitor, mheard, unproto, conok,
  paclen, maxframe, frack, retry, resptime, check, txdelay, persist, slottime, hbaud,
};

// The command a word names, in any case: its full name, a piece of it at
// least as long as its shortest abbreviation (C, CONV, D, E, H, MY, T, M,
// MH, U, CONO, P, MAX, F, RE, RES, CH, TX, PE, SL, HB), or K for CONVERSE and
// ? for HELP. Nothing for an unknown word.
std::optional<TncCommand> tnc_find_command(std::string_view word);

// A numeric link parameter: its name, range and place in the settings.
struct TncParameter {
  TncCommand command;
  const char* name;
  int min;
  int max;
  int TncSettings::*field;
};
// The parameter a command sets, or null when it is not one.
const TncParameter* tnc_parameter(TncCommand command);
// Whether the command needs a radio link.
bool tnc_radio_only(TncCommand command);

// A callsign as the TNC keeps it: upper case, one to six letters and
// digits, then optionally -SSID from 0 to 15 (-0 is dropped). Nothing
// when the word is not a callsign.
std::optional<std::string> tnc_callsign(std::string_view word);

// A path after a callsign: "V" or "VIA", then one to eight digipeater
// calls split by commas or spaces ("V D1,D2", "VIA D1 D2"). `words` are
// what follows the callsign; nothing when they are no such path.
std::optional<std::vector<std::string>> tnc_via(const std::vector<std::string_view>& words);

// ON/YES or OFF/NO in any case.
std::optional<bool> tnc_on_off(std::string_view word);

// The words of a command line, split at spaces and tabs.
std::vector<std::string_view> tnc_words(std::string_view line);

// The lines HELP shows, without their line ends.
const std::vector<std::string>& tnc_help_lines();

}  // namespace host
