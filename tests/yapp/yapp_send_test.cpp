// F3 against a scripted receiver: files of every size byte for byte, the
// header as bytes, names with directories, and every way a send is
// abandoned.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "yapp_fixture.h"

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

  yapp_send();

  EXPECT_EQ(peer.data, data);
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
  EXPECT_TRUE(shows("File is " + std::to_string(size) + " bytes\n")) << screen();
  EXPECT_TRUE(shows("File transfer complete!")) << screen();
  if (size > 0) {
    EXPECT_EQ(rows_with("bytes sent"), 1) << screen();
    EXPECT_TRUE(shows(std::to_string(size) + " bytes sent\n")) << screen();
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, YappSendSizes,
                         ::testing::Values(0, 1, 255, 256, 257, 65536, 1000000));

// The example of the wire format: C:\DATA\LOG.TXT of 600 bytes.
TEST_F(YappTest, SendPutsTheseBytesOnTheLine) {
  const std::string data = pattern(600);
  write_file("C:\\DATA\\LOG.TXT", data);
  Receiver peer;
  peer.attach(line);
  answer("C:\\DATA\\LOG.TXT");

  yapp_send();

  const std::string head("\x01\x0F" "LOG.TXT\0   600\0", 17);
  EXPECT_EQ(line.sent(), SEND_INIT + head + "\x02\xFF" + data.substr(0, 255) + "\x02\xFF" +
                             data.substr(255, 255) + "\x02\x5A" + data.substr(510) +
                             END_OF_FILE + END_OF_TRANSFER);
  EXPECT_EQ(row_text(1), "");
  EXPECT_EQ(row_text(2), "");
  EXPECT_EQ(row_text(3), "YAPP Send function");
  EXPECT_EQ(row_text(4).rfind("What file do you want to send? ", 0), 0u) << screen();
  EXPECT_EQ(row_text(5), "File is 600 bytes");
  EXPECT_EQ(row_text(6), "600 bytes sent");
  EXPECT_EQ(row_text(7), "File transfer complete!");
}

struct NameCase {
  std::string typed;
  std::string sent;
};

class YappSendNames : public YappTest, public ::testing::WithParamInterface<NameCase> {};

// The far side learns the bare name, never where the file lives here.
TEST_P(YappSendNames, DropTheDirectoryAndDrive) {
  const NameCase& c = GetParam();
  const std::filesystem::path where(c.typed);
  if (where.has_parent_path()) std::filesystem::create_directories(where.parent_path());
  write_file(c.typed, "abc");
  Receiver peer;
  peer.attach(line);
  answer(c.typed);

  yapp_send();

  EXPECT_EQ(peer.name, c.sent);
  EXPECT_EQ(peer.data, "abc");
  EXPECT_EQ(peer.header_length, static_cast<int>(c.sent.size()) + 8);
}

INSTANTIATE_TEST_SUITE_P(Table, YappSendNames,
                         ::testing::Values(NameCase{"C:\\DATA\\LOG.TXT", "LOG.TXT"},
                                           NameCase{"dir/sub/x.bin", "x.bin"},
                                           NameCase{"a/b\\c", "c"},
                                           NameCase{"A:FILE.TXT", "FILE.TXT"},
                                           NameCase{"plain.bin", "plain.bin"}));

// Every abandoned send: the texts, and all that went out on the line.
struct SendAbortCase {
  const char* what;
  std::map<Receiver::Stage, std::string> replies;
  bool key;  // a key waits in the buffer after the name
  std::string sent_after_header;  // what follows the header ("" if none came)
  bool header_sent;
};

const std::string SMALL = pattern(300);
const std::string SMALL_HEAD = header("S.BIN", 300);
const std::string SMALL_DATA = packets(SMALL) + END_OF_FILE;

std::vector<SendAbortCase> send_abort_cases() {
  using R = Receiver;
  return {
      {"receive-ready wrong byte", {{R::init, "\x15"}}, false, CANCEL, false},
      {"receive-ready second byte wrong", {{R::init, "\x06\x02"}}, false, CANCEL, false},
      {"receive-ready key", {{R::init, ""}}, true, CANCEL, false},
      {"receive-ready cancel", {{R::init, CANCEL}}, false, CANCEL, false},
      {"receive-file wrong byte", {{R::header_seen, "\x06\x01"}}, false, CANCEL, true},
      {"receive-file key", {{R::header_seen, ""}}, true, CANCEL, true},
      {"ack-end-of-file wrong byte", {{R::end_of_file, "\x06\x04"}}, false,
       SMALL_DATA + CANCEL, true},
      {"ack-end-of-file key", {{R::end_of_file, ""}}, true, SMALL_DATA + CANCEL, true},
      {"ack-end-of-transfer wrong byte", {{R::end_of_transfer, "\x06\x03"}}, false,
       SMALL_DATA + END_OF_TRANSFER + CANCEL, true},
      {"ack-end-of-transfer key", {{R::end_of_transfer, ""}}, true,
       SMALL_DATA + END_OF_TRANSFER + CANCEL, true},
  };
}

class YappSendAborts : public YappTest, public ::testing::WithParamInterface<SendAbortCase> {};

TEST_P(YappSendAborts, ShowAbortedAndCancel) {
  const SendAbortCase& c = GetParam();
  write_file("S.BIN", SMALL);
  Receiver peer;
  peer.replies = c.replies;
  peer.attach(line);
  answer("S.BIN", c.key ? "x" : "");

  yapp_send();

  EXPECT_TRUE(shows("ABORTED!")) << screen();
  EXPECT_FALSE(shows("File transfer complete!")) << screen();
  EXPECT_EQ(line.sent(), SEND_INIT + (c.header_sent ? SMALL_HEAD : "") + c.sent_after_header);
  if (c.key) {
    EXPECT_EQ(kbd_read(), KEY_NONE) << "the key is consumed by the wait";
  }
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
    yapp_send();
    EXPECT_TRUE(shows("Unable to open '" + name + "'\nOperation aborted!\n")) << screen();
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

  yapp_send();

  EXPECT_EQ(peer.data, SMALL);
  EXPECT_TRUE(shows("ABORTED!")) << screen();
  EXPECT_EQ(line.sent(), SEND_INIT + SMALL_HEAD + SMALL_DATA + CANCEL);
}

TEST_F(YappTest, KeyDuringTheDataPhaseIsLeftWhenEveryAnswerIsWaiting) {
  const std::string data = pattern(5000);
  write_file("S.BIN", data);
  Receiver peer;
  peer.attach(line);
  answer("S.BIN", "x");

  yapp_send();

  EXPECT_TRUE(shows("File transfer complete!")) << screen();
  EXPECT_EQ(peer.data, data);
  EXPECT_EQ(kbd_read(), 'x');
}

// A file that cannot be read to its end: one clear line, then end-of-file
// as the wire format has it.
TEST_F(YappTest, SendOfAnUnreadableFileSaysSo) {
  std::filesystem::create_directory("adir");
  Receiver peer;
  peer.attach(line);
  answer("adir");

  yapp_send();

  if (shows("Unable to open 'adir'")) {
    EXPECT_EQ(line.sent(), CANCEL);
  } else {
    EXPECT_TRUE(shows("Unable to read 'adir': ")) << screen();
    EXPECT_EQ(peer.data, "");
  }
}

}  // namespace
