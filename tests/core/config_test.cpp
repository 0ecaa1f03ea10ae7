// KAVOT.DEF, the setup dialogue, its answer parsing and the opening screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "pc/pc.h"
#include "support/param_name.h"

namespace {

using Screen = std::vector<std::string>;  // rows 1..25 at index 0..24

// Runs config_load_or_setup against a simulated keyboard, screen and disk. answers() builds the
// replies, run_dialogue() types them prompt by prompt, and its pictures show what the user saw.
class ConfigTest : public test::CoreTest {
 protected:
  struct Answer {
    std::string question;  // a piece of the prompt on the cursor's row
    std::string typed;
  };

  // Plays the user: whenever the program waits for input with a prompt on
  // the cursor's row, takes a picture of the screen and types the answer
  // for that prompt. Returns the pictures, one per answer given.
  std::vector<Screen> run_dialogue(std::vector<Answer> answers) {
    std::vector<Screen> pictures;
    size_t next = 0;
    // The keyboard is empty before the first answer and between answers, which must not count as
    // ended input. The last answer turns the setting on again, so a further question meets the end
    // of input instead of waiting.
    keys.end_when_empty = false;
    system.max_waits = 200000;
    system.during_wait = [&] {
      // Nothing is typed while keys of the previous answer are still pending, as they would run
      // together with the next one.
      if (next >= answers.size() || keys.pending() != 0) return;
      if (screen_row(cursor_row1()).find(answers[next].question) == std::string::npos) return;
      // Taken before typing, so picture i shows question i unanswered, with the earlier replies in
      // place.
      pictures.push_back(picture());
      keys.type(answers[next].typed);
      keys.enter();
      if (++next == answers.size()) keys.end_when_empty = true;
    };
    config_load_or_setup();
    // The hook refers to locals of this function, so it is taken out before they go.
    system.during_wait = nullptr;
    EXPECT_EQ(next, answers.size()) << "not every question was asked";
    return pictures;
  }

  Screen picture() {
    Screen s;
    for (int r = 1; r <= 25; ++r) s.push_back(row_text(r));
    return s;
  }

  // The entries must stand in the order the program asks, as run_dialogue looks only at the next
  // one. Each string in texts is one reply to the text colour question, which comes back after a
  // refused colour.
  static std::vector<Answer> answers(const std::string& base, const std::string& irq,
                                     const std::string& speed, const std::string& cts,
                                     const std::string& back, std::vector<std::string> texts) {
    std::vector<Answer> a = {{"Base Addr", base},
                             {"interrupt number", irq},
                             {"speed of your port", speed},
                             {"Clear to Send", cts},
                             {"BACKGROUND", back}};
    for (auto& t : texts) a.push_back({"TEXT color you want", t});
    return a;
  }
};

// Row `q` of a picture holds the question; the rows above are checked
// against `above`, nearest last.
void expect_rows_above(const Screen& s, int q, const std::vector<std::string>& above) {
  // q counts rows from 1, s from 0. With too few rows over the question the unsigned index below
  // would wrap.
  ASSERT_GE(q, static_cast<int>(above.size()) + 1);
  // With q = 25 and twelve rows expected, i = 0 reads s[12], which is row 13, and i = 11 reads
  // s[23], row 24, just over the question.
  for (size_t i = 0; i < above.size(); ++i)
    EXPECT_EQ(s[q - 1 - above.size() + i], above[i]) << "row " << q - above.size() + i;
}

// Five fixed questions and one accepted text colour make six pictures. The first four are compared
// by absolute row; from the background list on, the question sits on row 25.
TEST_F(ConfigTest, FirstStartAsksEveryQuestionInOrderAndWritesTwelveBytes) {
  const std::vector<Screen> p = run_dialogue(answers("3f8", "4", "38400", "y", "1", {"14"}));
  ASSERT_EQ(p.size(), 6u);

  const Screen first(p[0].begin(), p[0].begin() + 14);
  const Screen expected_first = {
      "No configuration file found, please answer the following questions!",
      "",
      "First we have to determine the serial port you want to use.",
      "Here are the normal serial port definitions:",
      "",
      "Port   Base",
      "Name   Addr   Int",
      "----   ----   ---",
      "COM1:    3F8    4",
      "COM2:    2F8    3",
      "COM3:    3E8    4",
      "COM4:    2E8    3",
      "",
      "What is the Base Addr of your port?"};
  EXPECT_EQ(first, expected_first);
  EXPECT_EQ(p[1][13], "What is the Base Addr of your port? 3f8");
  EXPECT_EQ(p[1][14], "What is the interrupt number of your port?");
  EXPECT_EQ(p[2][15], "What is the speed of your port?");
  EXPECT_EQ(p[3][16], "Do you want to wait when CTS (Clear to Send) is not true?");

  // The lists scroll the screen: read them upwards from the question row.
  EXPECT_EQ(p[4][24], "What is the NUMBER of the BACKGROUND color you want?");
  expect_rows_above(p[4], 25,
                    {"Now you can choose the display colors. Here are the background",
                     "colors you can choose from:", "BLACK     0", "BLUE      1", "GREEN     2",
                     "CYAN      3", "RED       4", "MAGENTA   5", "BROWN     6", "GRAY      7",
                     "", ""});
  EXPECT_EQ(p[5][24], "What is the NUMBER of the TEXT color you want?");
  expect_rows_above(
      p[5], 25,
      {"Now you can choose the text color. Here are the foreground", "colors you can choose from:",
       "BLACK           0", "BLUE            1", "GREEN           2", "CYAN            3",
       "RED             4", "MAGENTA         5", "BROWN           6", "GRAY            7",
       "DARK GRAY       8", "LIGHT BLUE      9", "LIGHT GREEN     10", "LIGHT CYAN      11",
       "LIGET RED       12", "LIGHT MAGENTA   13", "YELLOW          14", "WHITE           15", "",
       ""});

  // Six 16-bit values, low byte first: speed 38400 = 9600h gives 00 96, then port 3F8h, interrupt
  // 4, CTS 1, text 14, background 1. The length is passed because the text holds zero bytes, at
  // which a plain literal would end.
  EXPECT_EQ(read_file("KAVOT.DEF"),
            std::string("\x00\x96\xF8\x03\x04\x00\x01\x00\x0E\x00\x01\x00", 12));
  EXPECT_EQ(config.speed, 38400);
  EXPECT_EQ(config.port_base, 0x3F8);
  EXPECT_EQ(config.irq, 4);
  EXPECT_EQ(config.cts_wait, 1);
  EXPECT_EQ(config.text_color, 14);
  EXPECT_EQ(config.back_color, 1);
  EXPECT_TRUE(screen_shows(
      "Setup values: Port 3F8 Int 4 Speed 38400 Text color 14 Background 1  CTS Enabled"));
}

// Background 1 with text replies 1, 1, 15: the first two are refused and the third is taken, which
// makes 5 + 3 = 8 pictures.
TEST_F(ConfigTest, TextColourEqualToTheBackgroundIsAskedAgainWithItsList) {
  const std::vector<Screen> p = run_dialogue(answers("3F8", "4", "9600", "n", "1", {"1", "1", "15"}));
  ASSERT_EQ(p.size(), 8u);
  // Pictures 5 to 7 are the text colour questions. The list takes the 20 rows above row 25, so its
  // heading is on row 5, index 4, after a refusal too.
  for (size_t i = 5; i < 8; ++i) {
    EXPECT_EQ(p[i][24], "What is the NUMBER of the TEXT color you want?");
    EXPECT_EQ(p[i][4], "Now you can choose the text color. Here are the foreground");
    EXPECT_EQ(p[i][6], "BLACK           0");
    EXPECT_EQ(p[i][21], "WHITE           15");
  }
  EXPECT_EQ(config.text_color, 15);
  EXPECT_EQ(config.back_color, 1);
}

struct CtsCase {
  const char* answer;
  uint16_t cts_wait;
};

class ConfigCtsTest : public ConfigTest, public ::testing::WithParamInterface<CtsCase> {};

TEST_P(ConfigCtsTest, OnlyAFirstYTurnsTheWaitOn) {
  run_dialogue(answers("3F8", "4", "9600", GetParam().answer, "1", {"14"}));
  EXPECT_EQ(config.cts_wait, GetParam().cts_wait);
  // The CTS value is the fourth 16-bit field, so its low byte is at offset 6; with 0 or 1 that
  // byte holds all of it.
  EXPECT_EQ(read_file("KAVOT.DEF")[6], static_cast<char>(GetParam().cts_wait));
}

// The first character decides: yes gives 1, while a blank before the y gives 0. The index keeps
// the test names distinct.
INSTANTIATE_TEST_SUITE_P(Answers, ConfigCtsTest,
                         ::testing::Values(CtsCase{"yes", 1}, CtsCase{"Y", 1}, CtsCase{"y", 1},
                                           CtsCase{"no", 0}, CtsCase{"N", 0}, CtsCase{"", 0},
                                           CtsCase{" y", 0}),
                         [](const auto& i) { return std::to_string(i.index) + "_" + test::param_name({i.param.answer}); });

// The replies have 153 and 124 characters, both over the field. Hex reading stops at the first Z,
// so the port is still 2F8h; the speed, far beyond 16 bits, is left unchecked.
TEST_F(ConfigTest, AnswerLongerThanTheFieldKeepsNinetyNineCharacters) {
  run_dialogue(answers("2F8" + std::string(150, 'Z'), "3", "1200" + std::string(120, '7'), "y",
                       "0", {"7"}));
  EXPECT_EQ(config.port_base, 0x2F8);
  EXPECT_EQ(config.irq, 3);  // the extra typing did not spill into the next answer
  EXPECT_EQ(config.cts_wait, 1);
  EXPECT_EQ(config.text_color, 7);
}

// Two replies are typed without run_dialogue, so input ends at the speed question and the
// remaining replies are empty.
TEST_F(ConfigTest, EndedInputGivesEmptyAnswersAndNoFile) {
  keys.type("3F8\r4\r");
  config_load_or_setup();  // returns: no question is asked for ever
  EXPECT_EQ(config.port_base, 0x3F8);
  EXPECT_EQ(config.irq, 4);
  EXPECT_EQ(config.speed, 0);
  EXPECT_EQ(config.back_color, 0);
  // An empty text colour reads as 0 and so equals the empty background, which would bring the
  // question back without end; the record must still end up with two different colours.
  EXPECT_NE(config.text_color, config.back_color);
  EXPECT_FALSE(std::filesystem::exists("KAVOT.DEF"));
  EXPECT_TRUE(screen_shows("KAVOT.DEF is not written"));
}

TEST_F(ConfigTest, ExampleFileGivesItsSettingsAndTheOpeningScreen) {
  write_file("KAVOT.DEF", example_def());
  config_load_or_setup();
  EXPECT_EQ(config.speed, 9600);
  EXPECT_EQ(config.port_base, 0x3F8);
  EXPECT_EQ(config.irq, 4);
  EXPECT_EQ(config.cts_wait, 1);
  EXPECT_EQ(config.text_color, 14);
  EXPECT_EQ(config.back_color, 1);

  EXPECT_EQ(row_text(1).rfind("KAVOT Version 1.04", 0), 0u);
  EXPECT_EQ(row_text(2),
            "Setup values: Port 3F8 Int 4 Speed 9600 Text color 14 Background 1  CTS Enabled");
  EXPECT_EQ(row_text(3), "");
  EXPECT_EQ(row_text(4), "These values are saved in the file KAVOT.DEF");
  EXPECT_EQ(row_text(5), "If you ever want to change these values, simply delete KAVOT.DEF");
  EXPECT_EQ(row_text(6), "and start this program again.");
  EXPECT_EQ(row_text(7), "");
  // The help line is located instead of assumed, and the rows after it are checked relative to it.
  const int help = find_row("For help, press F1");
  ASSERT_GT(help, 7);
  EXPECT_EQ(row_text(help), "For help, press F1");
  EXPECT_EQ(row_text(help + 1), "To terminate execution of this program press Alt/X!");
  EXPECT_EQ(cursor_row1(), help + 3);
  EXPECT_EQ(cursor_col1(), 1);
  EXPECT_EQ(attr_at(1, 1), 0x1E);  // yellow on blue
  // The port is opened last, at the speed of the file.
  EXPECT_EQ(line.speed, 9600u);
  EXPECT_TRUE(line.dtr);
}

TEST_F(ConfigTest, ConfiguredColoursHoldForLaterOutputOnly) {
  write_file("KAVOT.DEF", std::string("\x80\x25\xF8\x03\x04\x00\x00\x00\x0F\x00\x00\x00", 12));
  config_load_or_setup();
  // An attribute is background times 16 plus text colour. Row 1 has 1 * 16 + 14 = 1Eh although the
  // file asks for 0 * 16 + 15 = 0Fh, which the x printed afterwards gets.
  EXPECT_EQ(attr_at(1, 1), 0x1E);
  win_printf("x");
  EXPECT_EQ(attr_at(cursor_row1(), cursor_col1() - 1), 0x0F);
  EXPECT_TRUE(screen_shows("CTS Disabled"));
}

struct FileCase {
  std::string bytes;
  ConfigRecord expected;
};

class ConfigFileTest : public ConfigTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ConfigFileTest, TheFirstTwelveBytesFillTheRecord) {
  write_file("KAVOT.DEF", GetParam().bytes);
  config_load_or_setup();
  const ConfigRecord& e = GetParam().expected;
  EXPECT_EQ(config.speed, e.speed);
  EXPECT_EQ(config.port_base, e.port_base);
  EXPECT_EQ(config.irq, e.irq);
  EXPECT_EQ(config.cts_wait, e.cts_wait);
  EXPECT_EQ(config.text_color, e.text_color);
  EXPECT_EQ(config.back_color, e.back_color);
  EXPECT_FALSE(screen_shows("No configuration file found"));
  EXPECT_EQ(read_file("KAVOT.DEF"), GetParam().bytes);  // never rewritten
}

// The first file has three bytes after the record, which are ignored and stay in the file. In the
// second, FF FF reads as interrupt -1 in a signed field, 00 96 as 38400 in the unsigned speed, and
// CTS 2 is kept as 2.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigFileTest,
    ::testing::Values(
        FileCase{std::string("\x80\x25\xF8\x03\x04\x00\x01\x00\x0E\x00\x01\x00\x00\xC2\xFF", 15),
                 {9600, 0x3F8, 4, 1, 14, 1}},
        FileCase{std::string("\x00\x96\xE8\x02\xFF\xFF\x02\x00\x07\x00\x00\x00", 12),
                 {38400, 0x2E8, -1, 2, 7, 0}}),
                         [](const auto& i) { return std::to_string(i.param.bytes.size()) + "_bytes_" + std::to_string(i.index); });

// A save cut short by a full disk leaves a short file; read as zeros it
// would give port 0 and black on black on every start.
TEST_F(ConfigTest, AShortFileIsTakenAsAbsentAndTheSetupRunsAgain) {
  // Five bytes end in the middle of the interrupt field; the empty file is the lower limit. Both
  // must lead into the dialogue.
  for (const std::string& bytes : {std::string("\x80\x25\xF8\x03\x04", 5), std::string()}) {
    reset_program();
    write_file("KAVOT.DEF", bytes);
    const std::vector<Screen> p = run_dialogue(answers("2F8", "3", "1200", "n", "1", {"14"}));
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0][0], "KAVOT.DEF holds " + std::to_string(bytes.size()) + " of its 12 bytes and is not used.");
    EXPECT_EQ(p[0][1], "No configuration file found, please answer the following questions!");
    EXPECT_EQ(config.port_base, 0x2F8);
    // The new answers replace the short file: 1200 = 4B0h gives B0 04, port 2F8h gives F8 02.
    EXPECT_EQ(read_file("KAVOT.DEF"), std::string("\xB0\x04\xF8\x02\x03\x00\x00\x00\x0E\x00\x01\x00", 12));
    EXPECT_TRUE(screen_shows("These values are saved in the file KAVOT.DEF"));
  }
}

// A folder of that name: the save fails whoever runs the test (root
// writes into read-only folders).
TEST_F(ConfigTest, AFailedSaveIsReportedInsteadOfSaved) {
  std::filesystem::create_directory("KAVOT.DEF");
  run_dialogue(answers("3F8", "4", "9600", "n", "1", {"14"}));
  EXPECT_FALSE(screen_shows("These values are saved"));
  EXPECT_TRUE(screen_shows("These values could not be saved in the file KAVOT.DEF ("));
  EXPECT_EQ(config.port_base, 0x3F8);  // the answers hold for this run
  // The failure has to be remembered past the setup, or this second display would claim a saved
  // file.
  show_setup_values();  // as the help screen shows them
  EXPECT_FALSE(screen_shows("These values are saved"));
  std::filesystem::remove("KAVOT.DEF");
}

// The hex reader takes the 0 and stops at the x, so the port becomes 0. The hint appears between
// the reply and the next question.
TEST_F(ConfigTest, AnAddressWithA0xPrefixIsExplained) {
  const std::vector<Screen> p = run_dialogue(answers("0x3F8", "4", "9600", "n", "1", {"14"}));
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[1][14], "0x3F8 is read as 0: type the address without 0x, such as 3F8.");
  EXPECT_EQ(config.port_base, 0);
  EXPECT_TRUE(screen_shows("No COM port at 0: nothing is sent or received."));
}

// The parameter is the number of the question, from 0, at which Ctrl-C is typed.
class ConfigBreakTest : public ConfigTest, public ::testing::WithParamInterface<int> {};

// The setup runs under DOS's own break handling: Ctrl-C at any question
// ends KAVOT there, and no KAVOT.DEF is written.
TEST_P(ConfigBreakTest, CtrlCAtAQuestionEndsTheProgramWithoutAFile) {
  const std::vector<Answer> all = answers("3F8", "4", "9600", "n", "1", {"14"});
  const size_t stop_at = static_cast<size_t>(GetParam());
  size_t next = 0;
  keys.end_when_empty = false;
  system.during_wait = [&] {
    // Once Ctrl-C has been typed, next is past stop_at and the hook types nothing more.
    if (keys.pending() != 0 || next > stop_at) return;
    if (screen_row(cursor_row1()).find(all[next].question) == std::string::npos) return;
    if (next == stop_at) {
      keys.type("12");
      keys.key(0x2E, 0x03, /*ctrl=*/true);
    } else {
      keys.type(all[next].typed);
      keys.enter();
    }
    ++next;
  };
  // run_until_exit hands back the exit status, or -1 when the call returns normally, so 130 also
  // proves that the program ended inside the setup.
  const int status = run_until_exit([] { config_load_or_setup(); });
  system.during_wait = nullptr;
  EXPECT_EQ(status, 130);
  EXPECT_EQ(next, stop_at + 1);
  EXPECT_FALSE(std::filesystem::exists("KAVOT.DEF"));
  EXPECT_EQ(line.dtr, false);  // the port was never opened
}

// Range leaves out its upper end: 0 to 5, one run for each of the six entries in all.
INSTANTIATE_TEST_SUITE_P(Questions, ConfigBreakTest, ::testing::Range(0, 6));

TEST_F(ConfigTest, SetupValuesShowCtsOnForAnyNonZeroAndSpeedUnsigned) {
  // Set directly, without a file or dialogue. The speed must not print as -27136, the signed
  // reading of the same 16 bits.
  config = ConfigRecord{38400, 0x2E8, -1, 2, 7, 0};
  show_setup_values();
  EXPECT_EQ(row_text(2),
            "Setup values: Port 2E8 Int -1 Speed 38400 Text color 7 Background 0  CTS Enabled");
}

TEST_F(ConfigTest, MonochromeEquipmentChoosesSegmentB000) {
  write_file("KAVOT.DEF", example_def());
  config_load_or_setup();
  EXPECT_EQ(video_seg, 0xB800);

  // rebuild_with gives a new machine and resets the program, so the setup has to run again before
  // video_seg can follow the new equipment.
  rebuild_with(pc::MachineConfig{.mono = true});
  config_load_or_setup();
  EXPECT_EQ(video_seg, 0xB000);
  EXPECT_EQ(machine->video_segment(), 0xB000);
}

struct HexCase {
  const char* answer;
  uint16_t value;
};

class ConfigHexTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ConfigHexTest, HexAnswerReadsLeadingDigitsOnly) {
  EXPECT_EQ(config_parse_hex(GetParam().answer), GetParam().value) << GetParam().answer;
}

// Reading stops at the first character that is no hex digit, so 3F8H gives 3F8h and a leading
// blank gives 0. Too many digits keep the low 16 bits: 123F8 becomes 23F8h.
INSTANTIATE_TEST_SUITE_P(Answers, ConfigHexTest,
                         ::testing::Values(HexCase{"3f8", 0x3F8}, HexCase{"2F8", 0x2F8},
                                           HexCase{"3F8H", 0x3F8}, HexCase{"0x3F8", 0},
                                           HexCase{"", 0}, HexCase{" 3F8", 0},
                                           HexCase{"123F8", 0x23F8}, HexCase{"ffff", 0xFFFF},
                                           HexCase{"G", 0}),
                         [](const auto& i) { return std::to_string(i.index) + "_" + test::param_name({i.param.answer}); });

struct DecCase {
  const char* answer;
  int16_t value;
};

class ConfigDecTest : public ::testing::TestWithParam<DecCase> {};

TEST_P(ConfigDecTest, DecimalAnswerWrapsInSixteenBits) {
  EXPECT_EQ(config_parse_dec(GetParam().answer), GetParam().value) << GetParam().answer;
}

// Unlike the hex reader, this one skips leading blanks and tabs and takes a sign, which must stand
// directly before the digits: - 3 gives 0. Values wrap at 65536: 70000 - 65536 = 4464, and 38400
// comes out as -27136.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConfigDecTest,
    ::testing::Values(DecCase{"38400", static_cast<int16_t>(0x9600)}, DecCase{"abc", 0},
                      DecCase{"", 0}, DecCase{"4", 4}, DecCase{"  \t12x", 12},
                      DecCase{"-3", -3}, DecCase{"+7", 7}, DecCase{"65536", 0},
                      DecCase{"70000", 4464}, DecCase{"- 3", 0}, DecCase{"1 2", 1}),
                         [](const auto& i) { return std::to_string(i.index) + "_" + test::param_name({i.param.answer}); });

}  // namespace
