// The remote password answer: challenges set up directly in video memory,
// answers read from the line.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "transfer/password.h"
#include "transfer_fixture.h"

namespace test {
namespace {

using namespace std::string_literals;

// Text placed on the screen from (row, col) on, running on into the next
// row past column 80 as the cells do.
struct Placed {
  // Both count from 1, as place() subtracts 1 from each: (1, 1) is cell 0 and (25, 30) is cell 24
  // * 80 + 29 = 1949.
  int row, col;
  std::string text;
};

// One byte for every 16-bit offset, so a number reduced to 16 bits, even 65535, still finds a byte
// in the default file.
constexpr long PW_FULL_FILE = 65536;
// Kept apart from size 0, which writes an empty file: with -1 the test writes no file at all.
constexpr long PW_NO_FILE = -1;

// PASSWORD.RMT's byte at offset i: scattered, so a wrong offset shows.
uint8_t pw_byte(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 24 ^ i); }

struct PasswordCase {
  const char* name;
  std::vector<Placed> screen;
  // Also selects the branch of the test: when empty, nothing may go out and row 1 must equal
  // message.
  std::vector<uint32_t> offsets;  // the answer expected; empty: none sent
  std::string message;            // shown instead of an answer
  long file_size = PW_FULL_FILE;
};

void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class PasswordTest : public TransferTest {
 protected:
  // The base class comes first because it starts the program and sets video_seg, which
  // blank_screen() needs.
  void SetUp() override {
    TransferTest::SetUp();
    blank_screen();
  }

  // Fills all 80 * 25 cells, the character at the even byte and its attribute after it. The cursor
  // does not move, so a later message still starts where start_program() left it, on row 1.
  void blank_screen() {
    uint8_t* cells = pc_ptr(video_seg, 0);
    for (int i = 0; i < 2000; ++i) {
      cells[2 * i] = ' ';
      cells[2 * i + 1] = 0x07;
    }
  }

  void place(const Placed& p) {
    uint8_t* cells = pc_ptr(video_seg, 0);
    // For "wrapped_across_rows_number_too", (24, 61) gives 23 * 80 + 60 = 1900. The 20 characters
    // fill cells 1900 to 1919, and the "2" placed at (25, 1) lands in cell 1920, so the two pieces
    // read on as Users=12.
    const int start = (p.row - 1) * 80 + (p.col - 1);
    // Only the character bytes change. The length comes from the string's size, so a 00h in the
    // text is placed like any other byte; the text has to end by cell 1999.
    for (size_t i = 0; i < p.text.size(); ++i) cells[2 * (start + i)] = static_cast<uint8_t>(p.text[i]);
  }

  void write_password_file(long size) {
    std::string bytes;
    for (long i = 0; i < size; ++i) bytes.push_back(static_cast<char>(pw_byte(static_cast<uint32_t>(i))));
    write_file("PASSWORD.RMT", bytes);
  }

  // One file byte for each offset in the order given, then a single carriage return. Repeated
  // offsets repeat their byte, as in {0, 0, 0, 0}.
  static std::string answer_for(const std::vector<uint32_t>& offsets) {
    std::string s;
    for (uint32_t o : offsets) s.push_back(static_cast<char>(pw_byte(o)));
    return s + "\r";
  }
};

// Separate from PasswordTest so that the plain TEST_F cases below can use the same helpers without
// a parameter.
class PasswordCaseTest : public PasswordTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordCaseTest, Answers) {
  const PasswordCase& c = GetParam();
  if (c.file_size != PW_NO_FILE) write_password_file(c.file_size);
  for (const Placed& p : c.screen) place(p);
  // Taken after the challenge is placed and before the command runs, so a difference later can
  // only come from send_password().
  const std::string before = cells();

  send_password();

  if (c.offsets.empty()) {
    EXPECT_EQ(line.sent(), "");
    // The whole row is compared, so the constants below have to match the program's wording
    // exactly.
    EXPECT_EQ(row_text(1), c.message);
  } else {
    EXPECT_EQ(line.sent(), answer_for(c.offsets));
    EXPECT_EQ(cells(), before) << "the answer shows nothing";
  }
  EXPECT_TRUE(ring_empty());
}

const char* const NOT_FOUND = "Unable to locate Usage stats: line on screen";
const char* const INCOMPLETE = "Usage stats: line is incomplete, nothing sent";
const char* const NO_FILE = "Unable to open PASSWORD.RMT";

// Numbers are expected modulo 65536: 65536 gives 0, -1 gives 65535, 70000 gives 4464 and -65537
// gives 65535. Texts holding a 00h need the s suffix, since a plain literal would end at that
// byte. The last case lacks both labels and file, and expects INCOMPLETE, which fixes the order of
// the two checks.
INSTANTIATE_TEST_SUITE_P(
    Challenges, PasswordCaseTest,
    ::testing::Values(
        PasswordCase{"plain", {{10, 1, "Usage stats: Users=12 rcvd=345 sent=6 Max=7890"}}, {12, 345, 6, 7890}, ""},
        PasswordCase{"text_between_the_numbers",
                     {{10, 5, "[BBS] Usage stats: Users=7 (now) rcvd=8 msgs, sent=9 msgs; Max=10 >"}},
                     {7, 8, 9, 10},
                     ""},
        PasswordCase{"lower_of_two",
                     {{5, 1, "Usage stats: Users=1 rcvd=2 sent=3 Max=4"},
                      {20, 1, "Usage stats: Users=11 rcvd=22 sent=33 Max=44"}},
                     {11, 22, 33, 44},
                     ""},
        PasswordCase{"lower_of_two_on_the_bottom_row",
                     {{24, 1, "Usage stats: Users=1 rcvd=2 sent=3 Max=4"},
                      {25, 30, "Usage stats: Users=5 rcvd=6 sent=7 Max=8"}},
                     {5, 6, 7, 8},
                     ""},
        PasswordCase{"wrapped_across_rows_number_too",
                     {{24, 61, "Usage stats: Users=1"}, {25, 1, "2 rcvd=3 sent=4 Max=5"}},
                     {12, 3, 4, 5},
                     ""},
        PasswordCase{"zero_cell_above_is_passed",
                     {{3, 1, "\0"s}, {12, 1, "Usage stats: Users=1 rcvd=2 sent=3 Max=4"}},
                     {1, 2, 3, 4},
                     ""},
        PasswordCase{"zero_cell_before_the_key_hides_it",
                     {{12, 1, "\0"s}, {12, 5, "Usage stats: Users=1 rcvd=2 sent=3 Max=4"}},
                     {},
                     NOT_FOUND},
        PasswordCase{"zero_cell_inside_the_line_hides_the_rest",
                     {{12, 1, "Usage stats: Users=1 rcvd=2 \0sent=3 Max=4"s}},
                     {},
                     INCOMPLETE},
        PasswordCase{"zero_and_wrapping_numbers",
                     {{10, 1, "Usage stats: Users=0 rcvd=65536 sent=-1 Max=70000"}},
                     {0, 0, 65535, 4464},
                     ""},
        PasswordCase{"signs_and_white_space",
                     {{10, 1, "Usage stats: Users=   42 rcvd=+5 sent=\t9 Max=-65537"}},
                     {42, 5, 9, 65535},
                     ""},
        PasswordCase{"other_text_after_the_equals_sign_is_zero",
                     {{10, 1, "Usage stats: Users=x5 rcvd=- sent=abc Max= +"}},
                     {0, 0, 0, 0},
                     ""},
        PasswordCase{"last_byte_of_a_short_file",
                     {{10, 1, "Usage stats: Users=99 rcvd=0 sent=98 Max=1"}},
                     {99, 0, 98, 1},
                     "",
                     100},
        PasswordCase{"no_challenge", {{10, 1, "Usage stats: users=1 rcvd=2 sent=3 Max=4"}}, {}, NOT_FOUND},
        PasswordCase{"missing_max", {{10, 1, "Usage stats: Users=1 rcvd=2 sent=3"}}, {}, INCOMPLETE},
        PasswordCase{"labels_out_of_order", {{10, 1, "Usage stats: Users=1 Max=4 rcvd=2 sent=3"}}, {}, INCOMPLETE},
        PasswordCase{"label_before_the_key_is_not_used",
                     {{10, 1, "rcvd=2 Usage stats: Users=1 sent=3 Max=4"}},
                     {},
                     INCOMPLETE},
        PasswordCase{"offset_past_the_end",
                     {{10, 1, "Usage stats: Users=1 rcvd=2 sent=99 Max=100"}},
                     {},
                     "PASSWORD.RMT is shorter than offset 100, nothing sent",
                     100},
        PasswordCase{"empty_file",
                     {{10, 1, "Usage stats: Users=0 rcvd=0 sent=0 Max=0"}},
                     {},
                     "PASSWORD.RMT is shorter than offset 0, nothing sent",
                     0},
        PasswordCase{"missing_file",
                     {{10, 1, "Usage stats: Users=1 rcvd=2 sent=3 Max=4"}},
                     {},
                     NO_FILE,
                     PW_NO_FILE},
        PasswordCase{"challenge_read_before_the_file",
                     {{10, 1, "Usage stats: Users=1 rcvd=2"}},
                     {},
                     INCOMPLETE,
                     PW_NO_FILE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasswordTest, ReadsTheMonochromeScreen) {
  // The rebuilt machine has none of what SetUp() prepared, so the program is started and the
  // screen blanked again. Both must come before place(), which writes through the new video_seg.
  rebuild(pc::MachineConfig{.mono = true});
  start_program();
  // Stops the test here if the segment is wrong, because the writes that follow all go through it.
  ASSERT_EQ(video_seg, 0xB000);
  blank_screen();
  write_password_file(PW_FULL_FILE);
  place({7, 1, "Usage stats: Users=10 rcvd=20 sent=30 Max=40"});
  send_password();
  EXPECT_EQ(line.sent(), answer_for({10, 20, 30, 40}));
}

TEST_F(PasswordTest, NoPartOfTheFileReachesTheScreen) {
  // Six bytes give valid offsets 0 to 5, so Max=6 is the first one past the end. The other three
  // could be answered, yet nothing may be sent: one bad offset cancels the whole answer.
  write_file("PASSWORD.RMT", "SECRET");
  place({10, 1, "Usage stats: Users=0 rcvd=1 sent=2 Max=6"});
  send_password();
  EXPECT_EQ(line.sent(), "");
  EXPECT_EQ(row_text(1), "PASSWORD.RMT is shorter than offset 6, nothing sent");
  // "SEC" is what offsets 0, 1 and 2 pick out, the bytes already readable when the fourth fails.
  EXPECT_EQ(screen_text().find("SEC"), std::string::npos);
}

}  // namespace
}  // namespace test
