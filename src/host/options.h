// The command line: kavot [--line LINE] [--mono] [--help] [--version]
#pragma once

#include <optional>
#include <string>

namespace host {

struct Options {
  // The --line value as typed (a device, "pty", "tcp:HOST:PORT", ...);
  // the line provider parses it. Nothing: the port's ttyS device.
  std::optional<std::string> line;
  bool mono = false;
};

struct ParsedCommandLine {
  enum class Action { run, help, version, error };
  Action action = Action::run;
  Options options;
  std::string error;  // for Action::error: what was wrong, one sentence
};

// Pure: reads argv, prints nothing. Leaves getopt ready for another call.
ParsedCommandLine parse_command_line(int argc, char* const argv[]);

// The --help text.
std::string usage_text();
// The --version line: the version alone.
std::string version_text();
// What a bad command line gets on stderr: the error and where to look.
std::string error_text(const std::string& error);

}  // namespace host
