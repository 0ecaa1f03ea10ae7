// The three line primitives: echo checking, prompt lines, received lines,
// and the way out with Alt/X.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bbs_peer.h"
#include "forward/line_exchange.h"
#include "forward_fixture.h"
#include "serial/com.h"

namespace {

using test::BbsPeer;

class LineExchangeTest : public test::ForwardTest {
 protected:
  // Everything waiting in the receive ring, taken out.
  std::string ring_rest() {
    deliver();
    std::string s;
    for (int16_t r = com_getc(); r >= 0; r = com_getc()) s.push_back(static_cast<char>(r));
    return s;
  }
};

// ---- fwd_send_line ----

TEST_F(LineExchangeTest, SendLineWaitsForEachEchoAndLeavesTheCrEchoInTheRing) {
  BbsPeer peer(line, system);
  fwd_send_line("SP N0CALL");
  EXPECT_EQ(line.sent(), "SP N0CALL\r");
  EXPECT_EQ(row_text(1), "SP N0CALL");
  EXPECT_EQ(ring_rest(), "\r");
}

TEST_F(LineExchangeTest, SendLineOfEmptyTextSendsCrAlone) {
  fwd_send_line("");  // no echo is ever given: nothing is awaited
  EXPECT_EQ(line.sent(), "\r");
}

TEST_F(LineExchangeTest, SendLineShowsBytesBeforeTheEchoButDoesNotKeepThem) {
  // Bytes already waiting: "x" is not the echo of 'A' and is shown; the
  // 'A' and 'B' that follow count as the echoes although the peer never
  // echoes, because each equals the character being sent.
  line.push("xAB");
  fwd_send_line("AB");
  EXPECT_EQ(line.sent(), "AB\r");
  EXPECT_EQ(row_text(1), "xAB");
  EXPECT_EQ(ring_rest(), "");
}

TEST_F(LineExchangeTest, SendLineNeverAcceptsAnEchoThatDiffers) {
  BbsPeer peer(line, system);
  // A device that turns letters to lower case.
  peer.echo = [](uint8_t b) {
    return std::string(1, static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
  };
  int quiet = 0;
  peer.when_quiet = [&] {
    if (++quiet == 50) keys.alt('x');
  };
  EXPECT_EQ(run_until_exit([] { fwd_send_line("SP"); }), 0);
  EXPECT_EQ(line.sent(), "S");  // still waiting for the first echo
  EXPECT_EQ(row_text(1), "s");
  EXPECT_GE(quiet, 50);
}

TEST_F(LineExchangeTest, SendLineDropsOtherKeysAndEndsTheProgramOnAltX) {
  keys.type("q");
  alt_x_after_waits(20);
  EXPECT_EQ(run_until_exit([] { fwd_send_line("OK"); }), 0);
  EXPECT_EQ(line.sent(), "O");  // the 'q' typed was not sent
  EXPECT_EQ(kbd_read(), KEY_NONE);
}

// ---- fwd_wait_prompt ----

struct PromptCase {
  const char* name;
  std::string received;
  const char* prompt;
  bool found;
  std::string drained_shown;  // text after the matching line, when found
  friend void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }
};

class WaitPromptTest : public LineExchangeTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(WaitPromptTest, FindsThePromptOnlyWithinOneLine) {
  const PromptCase& c = GetParam();
  line.push(c.received);
  alt_x_after_waits(20);
  const int status = run_until_exit([&] { fwd_wait_prompt(c.prompt); });
  if (!c.found) {
    EXPECT_EQ(status, 0) << "the prompt was not there; only Alt/X ends the wait";
    return;
  }
  EXPECT_EQ(status, -1);
  // The ring is drained after the match, and what it held was shown.
  EXPECT_EQ(ring_rest(), "");
  if (!c.drained_shown.empty()) {
    EXPECT_TRUE(screen_shows(c.drained_shown)) << screen_text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WaitPromptTest,
    ::testing::Values(
        PromptCase{"InOneLine", "de N0BBS\r\nEnter title of message:\r", "Enter", true, ""},
        PromptCase{"AnywhereInTheLine", "Please Enter subject\r", "Enter", true, ""},
        PromptCase{"CaseMatters", "enter title\r", "Enter", false, ""},
        PromptCase{"SplitAcrossTwoLines", "Ent\rer title\r", "Enter", false, ""},
        PromptCase{"ZeroByteHidesTheRest", std::string("Subject\0Enter\r", 14), "Enter", false, ""},
        PromptCase{"ZeroByteAfterThePrompt", std::string("Enter\0x\r", 8), "Enter", true, ""},
        PromptCase{"LfIsKeptInTheLine", "ok\r\nEnter\r", "\nEnter", true, ""},
        PromptCase{"RestIsDrainedAndShown", "Enter title:\rafter the prompt", "Enter", true,
                   "after the prompt"},
        PromptCase{"NoCrNoLine", "Enter title", "Enter", false, ""}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

TEST_F(LineExchangeTest, PromptLineEndsAt499BytesAndTheByteTakenThenStartsTheNext) {
  // 494 bytes and "Enter" fill the line; the 'Z' taken at the limit is not
  // lost: it begins the next line, shown with what the ring still holds.
  line.push(std::string(494, 'a') + "EnterZrest\r");
  EXPECT_EQ(fwd_wait_prompt("Enter"), FwdResult::done);
  EXPECT_EQ(ring_rest(), "");
  EXPECT_TRUE(screen_shows("Zrest")) << screen_text();
}

TEST_F(LineExchangeTest, PromptRightAfterA499ByteLineIsFound) {
  line.push(std::string(499, 'a') + ">\r");
  alt_x_after_waits(20);
  EXPECT_EQ(run_until_exit([] { EXPECT_EQ(fwd_wait_prompt(">"), FwdResult::done); }), -1);
}

TEST_F(LineExchangeTest, PromptCutByThe499ByteLimitIsNotFound) {
  // The limit falls inside "Enter": "E" ends the first line, and "nter"
  // is the next.
  line.push(std::string(498, 'a') + "Enter\r");
  alt_x_after_waits(20);
  EXPECT_EQ(run_until_exit([] { fwd_wait_prompt("Enter"); }), 0);
}

// ---- the link's end, seen by a send or a prompt wait ----

struct LinkEndCase {
  const char* name;
  std::string received;  // what the TNC says while the send or the wait runs
  bool lost;
  friend void PrintTo(const LinkEndCase& c, std::ostream* os) { *os << c.name; }
};

class LinkReportTest : public LineExchangeTest, public ::testing::WithParamInterface<LinkEndCase> {};

// A report of the link's end stops a prompt wait at once, and from then on
// nothing is sent; other text is only shown.
TEST_P(LinkReportTest, StopsThePromptWaitAndEverySendAfterIt) {
  const LinkEndCase& c = GetParam();
  line.push(c.received);
  alt_x_after_waits(20);
  FwdResult waited = FwdResult::done;
  const int status = run_until_exit([&] { waited = fwd_wait_prompt(">"); });
  if (!c.lost) {
    EXPECT_EQ(status, 0) << "no prompt, no link end: only Alt/X ends the wait";
    return;
  }
  ASSERT_EQ(status, -1);
  EXPECT_EQ(waited, FwdResult::link_lost);
  EXPECT_EQ(fwd_send_line("C N0EVIL"), FwdResult::link_lost);
  EXPECT_EQ(fwd_wait_prompt(">"), FwdResult::link_lost);
  EXPECT_EQ(line.sent(), "");
  // A new command starts with the link as it is now.
  fwd_begin();
  line.push("de N0BBS>\r");
  EXPECT_EQ(fwd_wait_prompt(">"), FwdResult::done);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LinkReportTest,
    ::testing::Values(LinkEndCase{"Disconnected", "\r\n*** DISCONNECTED\r\ncmd:", true},
                      LinkEndCase{"WithoutLineEnd", "*** DISCONNECTED", true},
                      LinkEndCase{"PactorStandby", "<PACTOR STANDBY>\r", true},
                      LinkEndCase{"GtorStandby", "x<GTOR STANDBY>y\r", true},
                      LinkEndCase{"AfterAFullLine", std::string(497, 'a') + "*** DISCONNECTED\r", true},
                      LinkEndCase{"OtherCase", "*** Disconnected\r", false},
                      LinkEndCase{"BrokenByALineEnd", "*** DISCON\rNECTED\r", false}),
    [](const ::testing::TestParamInfo<LinkEndCase>& info) { return std::string(info.param.name); });

TEST_F(LineExchangeTest, SendLineStopsAtTheLinkEndAmongTheEchoes) {
  BbsPeer peer(line, system);
  peer.echo = [](uint8_t b) {
    return b == 'L' ? std::string("L\r\n*** DISCONNECTED\r\ncmd:") : std::string(1, static_cast<char>(b));
  };
  EXPECT_EQ(fwd_send_line("MYCALL N0EVIL"), FwdResult::link_lost);
  // The report follows the echo of the first L, by when the second is on
  // its way; nothing goes out after that, and no CR ends the line.
  EXPECT_EQ(line.sent(), "MYCALL");
}

TEST_F(LineExchangeTest, WaitPromptDropsOtherKeysAndEndsTheProgramOnAltX) {
  keys.type("k");
  line.push("no prompt here\r");
  alt_x_after_waits(20);
  EXPECT_EQ(run_until_exit([] { fwd_wait_prompt(">"); }), 0);
  EXPECT_EQ(line.sent(), "");
  EXPECT_TRUE(screen_shows("no prompt here"));
}

// ---- fwd_read_line ----

TEST_F(LineExchangeTest, ReadLineDropsLfAndLeavesWhatFollowsTheCr) {
  line.push("first\r\nsecond\r\nthird");
  char store[FWD_LINE_SIZE];
  ASSERT_EQ(fwd_read_line(store), FwdRead::line);
  EXPECT_STREQ(store, "first");
  ASSERT_EQ(fwd_read_line(store), FwdRead::line);
  EXPECT_STREQ(store, "second");
  EXPECT_EQ(ring_rest(), "\nthird");  // the LF is dropped by the next read
  EXPECT_EQ(row_text(1), "first");
  EXPECT_EQ(row_text(2), "second");
}

TEST_F(LineExchangeTest, ReadLineReturnsAltXWithWhatItCollected) {
  keys.type("z");  // dropped, not a line byte
  line.push("partial");
  alt_x_after_waits(20);
  char store[FWD_LINE_SIZE];
  EXPECT_EQ(run_until_exit([&] { EXPECT_EQ(fwd_read_line(store), FwdRead::alt_x); }), -1);
  EXPECT_STREQ(store, "partial");
  EXPECT_EQ(line.sent(), "");
}

using Piece = std::pair<FwdRead, std::string>;

struct CutCase {
  const char* name;
  std::string received;
  std::vector<Piece> pieces;
  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class ReadLineCutTest : public LineExchangeTest, public ::testing::WithParamInterface<CutCase> {};

// A store of 5 bytes keeps 4 received bytes per read; a longer line comes
// in pieces, each but the last marked cut, and nothing received is lost.
TEST_P(ReadLineCutTest, LongLineArrivesInPieces) {
  const CutCase& c = GetParam();
  line.push(c.received);
  std::vector<Piece> got;
  char store[5];
  for (size_t i = 0; i < c.pieces.size(); ++i) {
    const FwdRead r = fwd_read_line(store, sizeof store);
    got.emplace_back(r, store);
  }
  EXPECT_EQ(got, c.pieces);
  EXPECT_EQ(ring_rest(), "");
}

constexpr FwdRead LINE = FwdRead::line, CUT = FwdRead::cut;

INSTANTIATE_TEST_SUITE_P(
    Pieces, ReadLineCutTest,
    ::testing::Values(CutCase{"Shorter", "abc\rnx\r", {{LINE, "abc"}, {LINE, "nx"}}},
                      CutCase{"ExactlyFull", "abcd\rnx\r", {{LINE, "abcd"}, {LINE, "nx"}}},
                      CutCase{"ExactlyFullWithCrLf", "abcd\r\nnx\r", {{LINE, "abcd"}, {LINE, "nx"}}},
                      CutCase{"ExactlyFullThenLfCr", "abcd\n\rnx\r", {{LINE, "abcd"}, {LINE, "nx"}}},
                      CutCase{"OneOver", "abcde\rnx\r", {{CUT, "abcd"}, {LINE, "e"}, {LINE, "nx"}}},
                      CutCase{"TwoFull", "abcdefgh\r\r", {{CUT, "abcd"}, {LINE, "efgh"}, {LINE, ""}}},
                      CutCase{"Ten", "abcdefghij\r", {{CUT, "abcd"}, {CUT, "efgh"}, {LINE, "ij"}}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(LineExchangeTest, ReadLineKeeps499BytesOfALongerLine) {
  line.push(std::string(499, 'a') + "\r" + std::string(600, 'b') + "\r");
  char store[FWD_LINE_SIZE];
  ASSERT_EQ(fwd_read_line(store), FwdRead::line);
  EXPECT_EQ(std::string(store), std::string(499, 'a'));
  ASSERT_EQ(fwd_read_line(store), FwdRead::cut);
  EXPECT_EQ(std::string(store), std::string(499, 'b'));
  ASSERT_EQ(fwd_read_line(store), FwdRead::line);
  EXPECT_EQ(std::string(store), std::string(101, 'b'));
}

// A full store is handed back only when the next byte has come; Alt/X
// still gets out while that byte is awaited.
TEST_F(LineExchangeTest, ReadLineWaitsForTheByteAfterAFullStore) {
  line.push("abcd");
  alt_x_after_waits(20);
  char store[5];
  EXPECT_EQ(run_until_exit([&] { EXPECT_EQ(fwd_read_line(store, sizeof store), FwdRead::alt_x); }), -1);
  EXPECT_STREQ(store, "abcd");
}

}  // namespace
