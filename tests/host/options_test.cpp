/*
 * Runs command lines through the option parser and checks the action, the option values and the
 * error text that come back. A helper builds argc and argv as main() would receive them, so the
 * tests list only the words after the program name. The fixed texts for version, errors and usage
 * are checked apart from the parsing.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = host::ParsedCommandLine::Action;

host::ParsedCommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "kavot");
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so the program name must be inserted before this
  // loop: a later insert could move them. For {"-h"} argc is 2, and argv holds a third, null
  // entry.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return host::parse_command_line(static_cast<int>(words.size()), argv.data());
}

TEST(Options, Accepted) {
  auto none = parse({});
  EXPECT_EQ(none.action, Action::run);
  EXPECT_FALSE(none.options.line);
  EXPECT_FALSE(none.options.mono);

  auto both = parse({"--line", "pty", "--mono"});
  EXPECT_EQ(both.action, Action::run);
  EXPECT_EQ(both.options.line, "pty");
  EXPECT_TRUE(both.options.mono);

  EXPECT_EQ(parse({"--line=tcp:bbs.example:6300"}).options.line, "tcp:bbs.example:6300");
  EXPECT_EQ(parse({"--line", "/dev/ttyUSB0"}).options.line, "/dev/ttyUSB0");
  EXPECT_EQ(parse({"--help"}).action, Action::help);
  EXPECT_EQ(parse({"-h"}).action, Action::help);
  EXPECT_EQ(parse({"--version"}).action, Action::version);
  // Help wins wherever it stands among otherwise valid options.
  EXPECT_EQ(parse({"--mono", "--help", "--line", "pty"}).action, Action::help);
}

TEST(Options, Refused) {
  const struct {
    std::vector<std::string> words;
    const char* says;
  } rows[] = {
      {{"--colour"}, "unknown option --colour"},
      {{"-x"}, "unknown option -x"},
      {{"--line"}, "--line needs a value"},
      {{"--line="}, "--line needs a value"},
      {{"--line", "nonsense"}, "--line nonsense: "},
      {{"--mono=yes"}, "--mono takes no value"},
      {{"extra"}, "unexpected argument extra"},
      {{"--mono", "extra"}, "unexpected argument extra"},
  };
  for (const auto& r : rows) {
    auto p = parse(r.words);
    EXPECT_EQ(p.action, Action::error) << r.says;
    // Only a part of the message is required, so its remaining wording may change freely.
    EXPECT_NE(p.error.find(r.says), std::string::npos) << p.error;
  }
}

// A parser that kept its position in a global, as getopt does with optind, could start the second
// call in the wrong place.
TEST(Options, ParsingTwiceGivesTheSameAnswer) {
  EXPECT_EQ(parse({"--bad"}).action, Action::error);
  EXPECT_EQ(parse({"--line", "pty"}).options.line, "pty");
}

TEST(Options, Texts) {
  EXPECT_EQ(host::version_text(), KAVOT_VERSION "\n");
  EXPECT_EQ(host::error_text("unknown option -x."), "kavot: unknown option -x.\nTry 'kavot --help' for the options.\n");
  const std::string u = host::usage_text();
  for (const char* word : {"--line", "--mono", "--help", "--version", "pty", "tcp:HOST:PORT", "F1", "Alt+X",
                           "KAVOT.DEF", "KAVOT_PTY_FILE"})
    EXPECT_NE(u.find(word), std::string::npos) << word;
}

}  // namespace
