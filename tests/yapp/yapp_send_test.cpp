// F3 against a scripted receiver: files of every size byte for byte, the
// header as bytes, names with directories, and every way a send is
// abandoned.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "yapp_fixture.h"
#include "support/param_name.h"

using namespace yapp_wire;

namespace {

class YappSendSizes : public YappTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(YappSendSizes, FileGoesOutByteForByte) {
  const size_t size = GetParam();
  const std::string data = pattern(size);
  write_file("DATA.BIN", data);
  Receiver peer;
  peer.attach(line);
  answer("DATA.BIN");

  send_file();

  EXPECT_TRUE(same_bytes(peer.data, data));
  EXPECT_EQ(peer.name, "DATA.BIN");
  EXPECT_EQ(peer.size_field, size_text(static_cast<long>(size)) + std::string(1, '\0'));
  // Name, 00h, the size in six places or more, 00h.
  EXPECT_EQ(peer.header_length, static_cast<int>(8 + 1 + size_text(static_cast<long>(size)).size() + 1));
  // Full packets of 255 and the rest in the last one.
  ASSERT_EQ(peer.packet_lengths.size(), (size + 254) / 255);
  for (size_t i = 0; i < peer.packet_lengths.size(); ++i)
    EXPECT_EQ(peer.packet_lengths[i],
              i + 1 < peer.packet_lengths.size() ? 255 : static_cast<int>((size - 1) % 255 + 1));
  EXPECT_EQ(peer.cancels, 0);
  EXPECT_EQ(peer.stray, "");
  EXPECT_TRUE(shows("File is " + std::to_string(size) + " bytes\n")) << screen_text();
  EXPECT_TRUE(shows("File transfer complete!")) << screen_text();
  if (size > 0) {
    EXPECT_EQ(rows_with("bytes sent"), 1) << screen_text();
    EXPECT_TRUE(shows(std::to_string(size) + " bytes sent\n")) << screen_text();
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, YappSendSizes,
                         ::testing::Values(0, 1, 255, 256, 257, 65536, 1000000),
                         [](const auto& i) { return "size_" + std::to_string(i.param); });

// The example of the wire format: C:\DATA\LOG.TXT of 600 bytes.
TEST_F(YappTest, SendPutsTheseBytesOnTheLine) {
  const std::string data = pattern(600);
  write_file("C:\\DATA\\LOG.TXT", data);
  Receiver peer;
  peer.attach(line);
  answer("C:\\DATA\\LOG.TXT");

  send_file();

  const std::string head("\x01\x0F" "LOG.TXT\0   600\0", 17);
  EXPECT_TRUE(same_bytes(line.sent(), SEND_INIT + head + "\x02\xFF" + data.substr(0, 255) +
                                          "\x02\xFF" + data.substr(255, 255) + "\x02\x5A" +
                                          data.substr(510) + END_OF_FILE + END_OF_TRANSFER));
  EXPECT_EQ(row_text(1), "");
  EXPECT_EQ(row_text(2), "");
  EXPECT_EQ(row_text(3), "YAPP Send function");
  EXPECT_EQ(row_text(4).rfind("What file do you want to send? ", 0), 0u) << screen_text();
  EXPECT_EQ(row_text(5), "File is 600 bytes");
  EXPECT_EQ(row_text(6), "600 bytes sent");
  EXPECT_EQ(row_text(7), "File transfer complete!");
}

struct NameCase {
  std::string typed;
  std::string sent;
};

class YappSendNames : public YappTest, public ::testing::WithParamInterface<NameCase> {};

// The far side learns the name without its directories; a colon is part
// of the name.
TEST_P(YappSendNames, DropTheDirectories) {
  const NameCase& c = GetParam();
  const std::filesystem::path where(c.typed);
  if (where.has_parent_path()) std::filesystem::create_directories(where.parent_path());
  write_file(c.typed, "abc");
  Receiver peer;
  peer.attach(line);
  answer(c.typed);

  send_file();

  EXPECT_EQ(peer.name, c.sent);
  EXPECT_EQ(peer.data, "abc");
  EXPECT_EQ(peer.header_length, static_cast<int>(c.sent.size()) + 8);
}

INSTANTIATE_TEST_SUITE_P(Table, YappSendNames,
                         ::testing::Values(NameCase{"C:\\DATA\\LOG.TXT", "LOG.TXT"},
                                           NameCase{"dir/sub/x.bin", "x.bin"},
                                           NameCase{"a/b\\c", "c"},
                                           NameCase{"A:FILE.TXT", "A:FILE.TXT"},
                                           NameCase{"logs/log-12:30.txt", "log-12:30.txt"},
                                           NameCase{"plain.bin", "plain.bin"}),
                         [](const auto& i) { return test::param_name({i.param.typed}); });

// Every abandoned send: the texts, and all that went out on the line.
struct SendAbortCase {
  const char* what;
  Receiver::Stage stage;  // where the receiver does not answer right
  std::string reply;      // what it says instead; empty: nothing, and a key is pressed
  bool header_sent;
  std::string sent_after_header;  // what follows the header
};

const std::string SMALL = pattern(300);
const std::string SMALL_HEAD = header("S.BIN", 300);
const std::string SMALL_DATA = packets(SMALL) + END_OF_FILE;

std::vector<SendAbortCase> send_abort_cases() {
  using R = Receiver;
  const std::string after_eof = SMALL_DATA + END_OF_TRANSFER;
  return {
      {"receive-ready wrong byte", R::init, "\x15", false, CANCEL},
      {"receive-ready second byte wrong", R::init, "\x06\x02", false, CANCEL},
      {"receive-ready key", R::init, "", false, CANCEL},
      {"receive-ready cancel", R::init, CANCEL, false, CANCEL},
      {"receive-file wrong byte", R::header_seen, "\x06\x01", true, CANCEL},
      {"receive-file key", R::header_seen, "", true, CANCEL},
      {"ack-end-of-file wrong byte", R::end_of_file, "\x06\x04", true, SMALL_DATA + CANCEL},
      {"ack-end-of-file key", R::end_of_file, "", true, SMALL_DATA + CANCEL},
      {"ack-end-of-transfer wrong byte", R::end_of_transfer, "\x06\x03", true, after_eof + CANCEL},
      {"ack-end-of-transfer key", R::end_of_transfer, "", true, after_eof + CANCEL},
  };
}

class YappSendAborts : public YappTest, public ::testing::WithParamInterface<SendAbortCase> {};

TEST_P(YappSendAborts, ShowAbortedAndCancel) {
  const SendAbortCase& c = GetParam();
  write_file("S.BIN", SMALL);
  Receiver peer;
  peer.replies[c.stage] = c.reply;
  peer.at_stage = [&](Receiver::Stage s) {
    if (s == c.stage && c.reply.empty()) keys.type("x");
  };
  peer.attach(line);
  answer("S.BIN");

  send_file();

  EXPECT_TRUE(shows("ABORTED!")) << screen_text();
  EXPECT_FALSE(shows("File transfer complete!")) << screen_text();
  EXPECT_TRUE(same_bytes(line.sent(), SEND_INIT + (c.header_sent ? SMALL_HEAD : "") + c.sent_after_header));
  EXPECT_EQ(kbd_read(), KEY_NONE) << "a key is consumed by the wait";
}

INSTANTIATE_TEST_SUITE_P(Table, YappSendAborts, ::testing::ValuesIn(send_abort_cases()),
                         [](const ::testing::TestParamInfo<SendAbortCase>& info) {
                           std::string n;
                           for (const char* p = info.param.what; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST_F(YappTest, SendOfAMissingFileTellsAndCancelsAtOnce) {
  for (const std::string name : {"missing.bin", ""}) {
    line.take_sent();
    win_clear();
    answer(name);
    send_file();
    EXPECT_TRUE(shows("Unable to open '" + name + "'\nOperation aborted!\n")) << screen_text();
    EXPECT_EQ(line.sent(), CANCEL) << "nothing but the cancel";
  }
}

// A receiver that gives up during the data phase is noticed only at the
// end: all data still goes out.
TEST_F(YappTest, ReceiversCancelDuringDataIsSeenAtEndOfFile) {
  write_file("S.BIN", SMALL);
  Receiver peer;
  peer.attach(line);
  // The cancel comes as soon as the header is in, in place of receive-file
  // followed by the cancel.
  peer.replies[Receiver::header_seen] = RECEIVE_FILE + CANCEL;
  peer.replies[Receiver::end_of_file] = "";
  answer("S.BIN");

  send_file();

  EXPECT_TRUE(same_bytes(peer.data, SMALL));
  EXPECT_TRUE(shows("ABORTED!")) << screen_text();
  EXPECT_EQ(line.sent(), SEND_INIT + SMALL_HEAD + SMALL_DATA + CANCEL);
}

// A key pressed during the data phase is looked at only by the next wait,
// and only when no answer is waiting there: here the receiver has answered
// everything ahead.
TEST_F(YappTest, KeyDuringTheDataPhaseIsLeftWhenEveryAnswerIsWaiting) {
  const std::string data = pattern(5000);
  write_file("S.BIN", data);
  Receiver peer;
  peer.replies[Receiver::init] = RECEIVE_READY + RECEIVE_FILE + ACK_END_OF_FILE + ACK_END_OF_TRANSFER;
  peer.replies[Receiver::header_seen] = "";
  peer.replies[Receiver::end_of_file] = "";
  peer.replies[Receiver::end_of_transfer] = "";
  peer.at_stage = [&](Receiver::Stage s) {
    if (s == Receiver::first_data) keys.type("x");
  };
  peer.attach(line);
  answer("S.BIN");

  send_file();

  EXPECT_TRUE(shows("File transfer complete!")) << screen_text();
  EXPECT_TRUE(same_bytes(peer.data, data));
  EXPECT_EQ(kbd_read(), 'x');
}

// The usual case: the answer to end-of-file comes after the wait began.
TEST_F(YappTest, KeyDuringTheDataPhaseAbortsWhenTheAnswerIsLate) {
  write_file("S.BIN", pattern(5000));
  Receiver peer;
  peer.at_stage = [&](Receiver::Stage s) {
    if (s == Receiver::first_data) keys.type("x");
  };
  peer.attach(line);
  answer("S.BIN");

  send_file();

  EXPECT_EQ(peer.data.size(), 5000u);
  EXPECT_TRUE(shows("ABORTED!")) << screen_text();
  EXPECT_EQ(peer.cancels, 1);
}

TEST_F(YappTest, SendOfADirectoryIsRefused) {
  std::filesystem::create_directory("adir");
  answer("adir");
  send_file();
  EXPECT_TRUE(shows("Unable to open 'adir'\nOperation aborted!\n")) << screen_text();
  EXPECT_EQ(line.sent(), CANCEL);
}

// A read error abandons the send: the reason on the screen, and the cancel
// in place of end-of-file, so that the far end keeps no short file as
// complete. (/proc/self/mem opens and reports a size of 0, and its first
// read fails.)
TEST_F(YappTest, SendOfAnUnreadableFileSaysWhyAndCancels) {
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  Receiver peer;
  peer.attach(line);
  answer("/proc/self/mem");

  send_file();

  const int row = find_row("Unable to read '/proc/self/mem': ");
  ASSERT_GT(row, 0) << screen_text();
  EXPECT_GT(row_text(row).size(), std::string("Unable to read '/proc/self/mem': ").size());
  EXPECT_LT(find_row("File is "), row);
  EXPECT_FALSE(shows("complete")) << screen_text();
  EXPECT_EQ(line.sent(), SEND_INIT + header("mem", 0) + CANCEL);
}

}  // namespace
