// The words of the built-in TNC's command mode, TNC-2 style: command
// names and their abbreviations, callsigns, ON/OFF, and the help text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class TncCommand { connect, converse, disconnect, echo, help, mycall, trans };

// The command a word names, in any case: its full name, a longer piece
// of it than its shortest abbreviation (C, CONV, D, E, H, MY, T), or K
// for CONVERSE and ? for HELP. Nothing for an unknown word.
std::optional<TncCommand> tnc_find_command(std::string_view word);

// A callsign as the TNC keeps it: upper case, one to six letters and
// digits, then optionally -SSID from 0 to 15 (-0 is dropped). Nothing
// when the word is not a callsign.
std::optional<std::string> tnc_callsign(std::string_view word);

// ON/YES or OFF/NO in any case.
std::optional<bool> tnc_on_off(std::string_view word);

// The words of a command line, split at spaces and tabs.
std::vector<std::string_view> tnc_words(std::string_view line);

// The lines HELP shows, without their line ends.
const std::vector<std::string>& tnc_help_lines();

}  // namespace host
