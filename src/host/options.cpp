/*
 * Turns argv into a single action with its options, and supplies the texts that go with the other
 * outcomes. The parser walks the options with getopt_long, stops at the first error and picks the
 * action only after the walk, so a bad option outranks a help request. A --line value is checked
 * here by parse_line_spec but handed on as text. getopt keeps its position in globals, so two
 * threads must not parse at once.
 */
#include "host/options.h"

#include <getopt.h>

#include <vector>

#include "host/line.h"

// The one version, from project() in CMakeLists.txt.
#ifndef KAVOT_VERSION
#error "KAVOT_VERSION is set by the build"
#endif

namespace host {

std::string version_text() { return KAVOT_VERSION "\n"; }

std::string error_text(const std::string& error) {
  return "kavot: " + error + "\nTry 'kavot --help' for the options.\n";
}

std::string usage_text() {
  return "Usage: kavot [--line LINE] [--mono] [--help] [--version]\n"
         "\n"
         "KAVOT is a full-screen terminal for packet radio: it talks through a\n"
         "TNC on a serial line and shows everything on an 80x25 screen.\n"
         "\n"
         "  --line LINE   what KAVOT's serial port is connected to:\n"
         "                  /dev/ttyUSB0, /dev/ttyS1, ...  a TNC on that device\n"
         "                  pty            a new pseudo-terminal; KAVOT shows its\n"
         "                                 name for the program playing the TNC\n"
         "                  pty:LINK       the same, with a symlink LINK to it\n"
         "                  tcp:HOST:PORT  a TCP connection\n"
         "                  tnc:HOST:PORT  the built-in TNC, its link a telnet\n"
         "                                 connection to HOST:PORT (a BBS)\n"
         "                  kiss:HOST:PORT, kiss:DEVICE  the built-in TNC on the\n"
         "                                 air over a KISS TNC (Dire Wolf: 8001)\n"
         "                  agw:HOST:PORT  the same through an AGW server (8000)\n"
         "                Without --line: the serial port of the settings\n"
         "                (3F8 /dev/ttyS0, 2F8 /dev/ttyS1, 3E8 /dev/ttyS2, 2E8 /dev/ttyS3).\n"
         "  --mono        show the screen as on a monochrome display\n"
         "  --help        show this text\n"
         "  --version     show the version\n"
         "\n"
         "Keys: F1 help, F2/F3 receive/send a file (YAPP), F4/F6 capture on/off,\n"
         "F5 send a text file, F7 forward messages, F8 password answer, F9 shell,\n"
         "F10 poll for messages, Home/End/Up/Down/PgUp/PgDn scroll back,\n"
         "Alt+X leave KAVOT. Every other key goes to the line.\n"
         "\n"
         "The settings are kept in KAVOT.DEF in the current directory; KAVOT asks\n"
         "for them on its first start there.\n"
         "\n"
         "Environment: COMSPEC or else SHELL is the shell that F9 runs.\n"
         "KAVOT_PTY_FILE=FILE: with --line pty, the pty's name is also written\n"
         "to FILE (for scripts that connect to it).\n";
}

ParsedCommandLine parse_command_line(int argc, char* const argv[]) {
  // Starts above the range of a char, so that the error branch can tell a long option's value in
  // optopt from a short option's letter.
  enum { kLine = 1000, kMono, kHelp, kVersion };
  static const option kLongOptions[] = {
      {"line", required_argument, nullptr, kLine},
      {"mono", no_argument, nullptr, kMono},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  ParsedCommandLine result;
  auto fail = [&](std::string text) {
    result.action = ParsedCommandLine::Action::error;
    result.error = std::move(text);
  };
  // glibc's getopt rearranges argv; work on a copy so the caller's stays.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  optind = 0;  // full re-initialisation on each call
  opterr = 0;
  bool help = false, version = false;
  for (;;) {
    // Taken before getopt_long moves optind, so that an error can quote the word being read. The
    // reset value 0 stands for index 1, just after the program name.
    const int last = optind ? optind : 1;
    // The leading + stops the walk at the first word that is not an option and so leaves it for
    // the check after the loop.
    const int c = getopt_long(argc, args.data(), "+h", kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case kLine:
        if (*optarg == '\0') {
          fail("--line needs a value: a device such as /dev/ttyUSB0, pty, tcp:HOST:PORT or tnc:HOST:PORT.");
        } else {
          std::string why;
          // Only the verdict and its message are used; the parsed spec is dropped. A repeated
          // --line replaces the earlier value.
          if (!parse_line_spec(optarg, why)) fail("--line " + std::string(optarg) + ": " + why);
          result.options.line = optarg;
        }
        break;
      case kMono:
        result.options.mono = true;
        break;
      case 'h':
      case kHelp:
        help = true;
        break;
      case kVersion:
        version = true;
        break;
      case ':':
      case '?':
      default: {
        const char* word = (last < argc) ? args[last] : "";
        // optopt tells the cases apart: kLine for a missing value, another long option's number
        // for an unwanted value, a letter for an unknown short option, 0 for an unknown long one.
        // For --mono=1 the word is cut at the equals sign, giving "--mono takes no value."
        if (optopt == kLine)
          fail("--line needs a value: a device such as /dev/ttyUSB0, pty, tcp:HOST:PORT or tnc:HOST:PORT.");
        else if (optopt >= kMono && optopt <= kVersion)
          fail(std::string(word).substr(0, std::string(word).find('=')) + " takes no value.");
        else if (optopt != 0 && optopt < 256)
          fail(std::string("unknown option -") + static_cast<char>(optopt) + ".");
        else
          fail(std::string("unknown option ") + word + ".");
        break;
      }
    }
    if (result.action == ParsedCommandLine::Action::error) break;
  }
  // optind now points at the first word getopt did not consume; anything left over is an error,
  // even after a bare --.
  if (result.action != ParsedCommandLine::Action::error && optind < argc)
    fail(std::string("unexpected argument ") + args[optind] + " (KAVOT takes options only).");
  optind = 0;
  if (result.action == ParsedCommandLine::Action::error) return result;
  // Help wins when both were given.
  if (help)
    result.action = ParsedCommandLine::Action::help;
  else if (version)
    result.action = ParsedCommandLine::Action::version;
  return result;
}

}  // namespace host
