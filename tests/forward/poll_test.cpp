// F10, poll for messages: the forwarding dialogue with a scripted BBS and
// what one poll appends to the poll file.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "bbs_peer.h"
#include "forward/poll.h"
#include "forward_fixture.h"
#include "support/file_size_limit.h"
#include "support/param_name.h"

namespace {

using test::BbsPeer;
using test::dos;
using Lines = std::vector<std::string>;

const std::string RULE(63, '-');
const std::string SEPARATOR =
    RULE + "\n           * * *      END OF MESSAGE       * * *\n" + RULE + "\n\n\n";

std::string header(const std::string& when) { return "Following msgs received " + when + "\n\n"; }

struct Offer {
  std::string offer;  // the board's send line
  Lines text;         // the lines after "OK", up to the end line
  std::string end;    // the end line
};

// The board's side of the forwarding dialogue: each "F>" gets the next
// offer, each "OK" the message text; with nothing left the link ends.
class ForwardingBbs {
 public:
  std::deque<Offer> offers;
  std::string farewell = "*** DISCONNECTED\r";
  // Called when this station sends "F>", before the board answers.
  std::function<void()> on_prompt;

  std::string operator()(const std::string& line) {
    if (line == "F>") {
      if (on_prompt) on_prompt();
      if (offers.empty()) return farewell;
      return offers.front().offer + "\r";
    }
    if (line == "OK" && !offers.empty()) {
      std::string text;
      for (const std::string& l : offers.front().text) text += l + "\r";
      text += offers.front().end + "\r";
      offers.pop_front();
      return text;
    }
    return "";
  }
};

class PollTest : public test::ForwardTest {
 protected:
  void SetUp() override {
    ForwardTest::SetUp();
    peer.answer = [this](const std::string& l) { return bbs(l); };
  }
  void poll(const std::string& typed_name) {
    keys.type(typed_name + "\r");
    poll_messages();
  }
  // What one message adds to the file: its send line, the empty line
  // that the echo of "OK" ends, its text and the separator.
  static std::string message(const Offer& o) {
    std::string s = o.offer + "\n\n";
    for (const std::string& l : o.text) s += l + "\n";
    return s + SEPARATOR;
  }
  // The file after a poll: the header, then the empty line that the echo
  // of each "F>" ends, and the messages between them.
  std::string poll_file(const std::vector<Offer>& offers) const {
    std::string s = header(when) + "\n";
    for (const Offer& o : offers) s += message(o) + "\n";
    return dos(s);
  }

  BbsPeer peer{line, system};
  ForwardingBbs bbs;
  const std::string when = "Wed Dec 23 04:26:40 2026";
};

TEST_F(PollTest, ThreeMessagesStepByStep) {
  const Offer first{"SP N0CALL @ N0BBS < N1ABC $1001_N0BBS", {"Meeting", "", "See you at 8."}, "/EX"};
  const Offer second{"SB ALL @ WW < N2DEF $1002_N0BBS", {"Swap meet"}, "\x1A"};
  const Offer third{"ST N0CALL < N3GHI $1003_N0BBS", {"Traffic", "*** DISCONNECTED in text"}, "/ex"};
  bbs.offers = {first, second, third};
  // Each "F>" after a message goes out only once that message and its
  // separator are on disk.
  std::vector<std::string> on_disk_at_prompt;
  bbs.on_prompt = [&] { on_disk_at_prompt.push_back(read_file("MAIL.TXT")); };

  poll("MAIL.TXT");

  EXPECT_EQ(read_file("MAIL.TXT"), poll_file({first, second, third}));
  // The "F>" after a message's separator: everything up to that separator
  // is on disk.
  const std::string header_only = dos(header(when));
  EXPECT_EQ(on_disk_at_prompt,
            (Lines{header_only, poll_file({first}).substr(0, poll_file({first}).size() - 2),
                   poll_file({first, second}).substr(0, poll_file({first, second}).size() - 2),
                   poll_file({first, second, third}).substr(0, poll_file({first, second, third}).size() - 2)}));
  EXPECT_EQ(peer.transcript,
            (Lines{"> [KAVOT-1.05-H$]", "> F>", "< " + first.offer + "\r", "> OK",
                   "< Meeting\r\rSee you at 8.\r/EX\r", "> F>", "< " + second.offer + "\r", "> OK",
                   "< Swap meet\r\x1A\r", "> F>", "< " + third.offer + "\r", "> OK",
                   "< Traffic\r*** DISCONNECTED in text\r/ex\r", "> F>", "< *** DISCONNECTED\r"}));
  EXPECT_TRUE(screen_shows("Poll terminated"));
}

TEST_F(PollTest, EmptyNameWritesPollDatAndASecondPollAppends) {
  bbs.offers = {{"SP N0CALL < N1ABC $1", {"one"}, "/EX"}};
  poll("");
  EXPECT_TRUE(screen_shows("Enter file name to capture forwarding into [POLL.DAT]: "));
  const std::string after_first = read_file("POLL.DAT");
  EXPECT_EQ(after_first, poll_file({{"SP N0CALL < N1ABC $1", {"one"}, "/EX"}}));

  bbs.offers = {};
  peer.transcript.clear();
  poll("");
  EXPECT_EQ(read_file("POLL.DAT"), after_first + poll_file({}));
  EXPECT_EQ(peer.transcript, (Lines{"> [KAVOT-1.05-H$]", "> F>", "< *** DISCONNECTED\r"}));
}

TEST_F(PollTest, DayBelowTenHasALeadingZero) {
  system.now = 1804410303;  // Sunday 7 March 2027, 09:05:03 UTC
  poll("P.TXT");
  EXPECT_EQ(read_file("P.TXT"), dos(header("Sun Mar 07 09:05:03 2027") + "\n"));
}

TEST_F(PollTest, LowerCaseSLineIsWrittenAndGetsNoOk) {
  bbs.farewell = "sorry, nothing for you\r*** DISCONNECTED\r";
  poll("P.TXT");
  EXPECT_EQ(read_file("P.TXT"), poll_file({}) + dos("sorry, nothing for you\n"));
  EXPECT_EQ(peer.lines, (Lines{"[KAVOT-1.05-H$]", "F>"}));
}

class LinkEndTest : public PollTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LinkEndTest, EndsThePollOutsideAMessageOnlyAndIsNotWritten) {
  const std::string end_text = GetParam();
  const Offer o{"SP N0CALL < N1ABC $1", {"before", "x " + end_text + " y", "after"}, "/EX"};
  bbs.offers = {o};
  bbs.farewell = "N0BBS: " + end_text + " (link)\r";
  poll("P.TXT");
  EXPECT_EQ(read_file("P.TXT"), poll_file({o}));
  EXPECT_TRUE(screen_shows("Poll terminated"));
}

INSTANTIATE_TEST_SUITE_P(Texts, LinkEndTest,
                         ::testing::Values("<PACTOR STANDBY>", "<GTOR STANDBY>", "*** DISCONNECTED"),
                         [](const auto& i) { return test::param_name({i.param}); });

TEST_F(PollTest, EndLineTestsAndLinesThatAreNotEndLines) {
  const Offer o{"SP N0CALL < N1ABC $1", {"/E", "/ EX", "x/EX", "\x1B", ""}, "/eXtra text"};
  bbs.offers = {o};
  poll("P.TXT");
  EXPECT_EQ(read_file("P.TXT"), poll_file({o}));
}

TEST_F(PollTest, LongReceivedLineIsStoredInPiecesWithNothingLost) {
  const std::string long_line = std::string(499, 'a') + std::string(200, 'b');
  const Offer o{"SP N0CALL < N1ABC $1", {long_line, std::string(499, 'c')}, "/EX"};
  bbs.offers = {o};
  poll("P.TXT");
  const Offer as_stored{o.offer, {std::string(499, 'a'), std::string(200, 'b'), std::string(499, 'c')}, "/EX"};
  EXPECT_EQ(read_file("P.TXT"), poll_file({as_stored}));
}

// A line longer than the store arrives in pieces, and only its first piece
// can offer a message, end one or report the link's end: the tails below
// are text like any other.
TEST_F(PollTest, OnlyTheFirstPieceOfALongLineCounts) {
  const std::string a499(499, 'a'), x499(499, 'x');
  const Offer o{"SP N0CALL < N1ABC $1", {a499 + "/EXAMPLE continues", a499 + "\x1A", "last"}, "/EX"};
  bbs.offers = {o};
  bbs.farewell = x499 + "Sorry, no mail\r" + x499 + "*** DISCONNECTED\r*** DISCONNECTED\r";
  int quiet = 0;
  peer.when_quiet = [&] {
    if (++quiet == 30) keys.alt('x');
  };
  poll("P.TXT");
  const Offer as_stored{o.offer, {a499, "/EXAMPLE continues", a499, "\x1A", "last"}, "/EX"};
  EXPECT_EQ(read_file("P.TXT"),
            poll_file({as_stored}) + dos(x499 + "\nSorry, no mail\n" + x499 + "\n*** DISCONNECTED\n"));
  EXPECT_EQ(peer.lines, (Lines{"[KAVOT-1.05-H$]", "F>", "OK", "F>"}));
  EXPECT_LT(quiet, 30) << "the link's end was missed";
}

// An offer or an end line longer than the store is taken whole before the
// answer goes out; the rest of an end line is part of it and not stored.
TEST_F(PollTest, LongOfferAndEndLinesAreTakenWhole) {
  const std::string offer = "SP N0CALL < N1ABC $1 " + std::string(600, 'o');
  bbs.offers = {{offer, {"text"}, "/EX" + std::string(600, 'e')}};
  poll("P.TXT");
  const Offer as_stored{offer.substr(0, 499) + "\n" + offer.substr(499), {"text"}, ""};
  EXPECT_EQ(read_file("P.TXT"), poll_file({as_stored}));
  EXPECT_EQ(peer.lines, (Lines{"[KAVOT-1.05-H$]", "F>", "OK", "F>"}));
}

// The TNC reports the link's end while this station is still sending: the
// poll ends there, and nothing more goes out (the last byte was on its way
// when the report came; no CR follows it).
TEST_F(PollTest, LinkEndWhileSendingEndsThePoll) {
  peer.echo = [](uint8_t b) {
    return b == '$' ? std::string("$\r\n*** DISCONNECTED\r\ncmd:") : std::string(1, static_cast<char>(b));
  };
  int quiet = 0;
  peer.when_quiet = [&] {
    if (++quiet == 30) keys.alt('x');
  };
  poll("P.TXT");
  EXPECT_EQ(line.sent(), "[KAVOT-1.05-H$]");
  EXPECT_EQ(read_file("P.TXT"), dos(header(when)));
  EXPECT_TRUE(screen_shows("Poll terminated"));
}

TEST_F(PollTest, AltXInsideAMessageEndsThePollWithoutSeparator) {
  // The board stops before the end line.
  bbs.offers = {{"SP N0CALL < N1ABC $1", {"half a message"}, "more"}};
  int quiet = 0;
  peer.when_quiet = [&] {
    if (++quiet == 30) keys.alt('x');
  };
  poll("P.TXT");
  EXPECT_EQ(read_file("P.TXT"), dos(header(when) + "\nSP N0CALL < N1ABC $1\n\nhalf a message\nmore\n"));
  EXPECT_EQ(peer.lines, (Lines{"[KAVOT-1.05-H$]", "F>", "OK"}));
  EXPECT_TRUE(screen_shows("Poll terminated"));
}

TEST_F(PollTest, AltXOnAQuietLineOutsideAMessageEndsThePoll) {
  bbs.farewell = "";
  int quiet = 0;
  peer.when_quiet = [&] {
    if (++quiet == 30) keys.alt('x');
  };
  poll("P.TXT");
  EXPECT_EQ(read_file("P.TXT"), poll_file({}));
  EXPECT_TRUE(screen_shows("Poll terminated"));
}

TEST_F(PollTest, AltXWhileSendingEndsTheProgramAndTheFileKeepsTheHeader) {
  peer.echo = [](uint8_t) { return std::string(); };  // the TNC has gone quiet
  int quiet = 0;
  peer.when_quiet = [&] {
    if (++quiet == 30) keys.alt('x');
  };
  keys.type("P.TXT\r");
  EXPECT_EQ(run_until_exit([] { poll_messages(); }), 0);
  EXPECT_EQ(line.sent(), "[");
  EXPECT_EQ(read_file("P.TXT"), dos(header(when)));
  EXPECT_FALSE(screen_shows("Poll terminated"));
}

TEST_F(PollTest, FileThatCannotBeOpenedSendsNothing) {
  std::filesystem::create_directory("MAILDIR");
  poll("MAILDIR");
  EXPECT_TRUE(screen_shows("Unable to create MAILDIR"));
  EXPECT_EQ(line.sent(), "");
}

TEST_F(PollTest, FullDiskBeforeTheFirstMessageSendsNothing) {
  {
    test::FileSizeLimit full(0);
    poll("P.TXT");
  }
  EXPECT_TRUE(screen_shows("Poll stopped: unable to write P.TXT: File too large"))
      << screen_text();
  EXPECT_EQ(line.sent(), "");
}

TEST_F(PollTest, FullDiskPartWaySendsNoPromptAfterTheLostMessage) {
  const Offer small{"SP N0CALL < N1ABC $1", {"fits"}, "/EX"};
  const Offer big{"SP N0CALL < N1ABC $2", Lines(30, std::string(60, 'w')), "/EX"};
  bbs.offers = {small, big, small};
  {
    test::FileSizeLimit limit(1024);
    poll("P.TXT");
  }
  EXPECT_TRUE(screen_shows("Poll stopped: unable to write P.TXT: File too large")) << screen_text();
  EXPECT_FALSE(screen_shows("Poll terminated"));
  // The first message is delivered; the second is not, and the board
  // will offer it again.
  EXPECT_EQ(peer.lines, (Lines{"[KAVOT-1.05-H$]", "F>", "OK", "F>", "OK"}));
  const std::string on_disk = read_file("P.TXT");
  const std::string delivered = poll_file({small});
  EXPECT_EQ(on_disk.substr(0, delivered.size() - 2), delivered.substr(0, delivered.size() - 2));
  EXPECT_LE(on_disk.size(), 1024u);
}

}  // namespace
