// F2 against a scripted sender: files of every size byte for byte, the
// screen of a transfer, every way a receive is abandoned, odd headers and
// a disk that fills up.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "yapp_fixture.h"
#include "support/param_name.h"

using namespace yapp_wire;

namespace {

// What a completed receive sends, in order. Data packets get no reply of their own, so this stays
// the same for any file size.
const std::string ALL_REPLIES = RECEIVE_READY + RECEIVE_FILE + ACK_END_OF_FILE + ACK_END_OF_TRANSFER;

struct SizeCase {
  size_t size;
  // Data bytes in a full packet; 256 is the largest and travels with a length byte of 0.
  size_t per_packet;
};

class YappReceiveSizes : public YappTest, public ::testing::WithParamInterface<SizeCase> {};

// The scripted sender is attached and the name typed before the command starts, since
// yapp_receive() runs to its end in one call. The exact comparison of the line shows that even
// 200000 bytes, 785 packets of up to 255, draw just the four replies.
TEST_P(YappReceiveSizes, FileArrivesByteForByte) {
  const SizeCase c = GetParam();
  const std::string data = pattern(c.size);
  Sender peer;
  peer.file("REMOTE.BIN", data, c.per_packet);
  peer.attach(line);
  answer("OUT.BIN");

  yapp_receive();

  EXPECT_TRUE(same_bytes(read_file("OUT.BIN"), data));
  EXPECT_EQ(line.sent(), ALL_REPLIES);
  EXPECT_TRUE(shows("Receiving remote file REMOTE.BIN\n")) << screen_text();
  EXPECT_TRUE(shows("File size: " + std::to_string(c.size) + "\n")) << screen_text();
  EXPECT_TRUE(shows("File Transfer Complete")) << screen_text();
  // An empty file has no data packet, and the progress line appears only with data, so no row may
  // show it.
  if (c.size > 0) {
    // Exactly one row, because each new count is written over the one before it.
    EXPECT_EQ(rows_with("bytes received"), 1) << screen_text();
    EXPECT_TRUE(shows(std::to_string(c.size) + " bytes received\n")) << screen_text();
  } else {
    EXPECT_EQ(rows_with("bytes received"), 0) << screen_text();
  }
}

// 255, 256 and 257 lie on either side of a full packet: one packet, then a second one with 1 or 2
// bytes. 65536 and 200000 need a count wider than 16 bits. The test name holds both numbers
// because 65536 occurs with two packet sizes and names must be unique.
INSTANTIATE_TEST_SUITE_P(Sizes, YappReceiveSizes,
                         ::testing::Values(SizeCase{0, 255}, SizeCase{1, 255}, SizeCase{255, 255},
                                           SizeCase{256, 255}, SizeCase{257, 255},
                                           SizeCase{65536, 255}, SizeCase{200000, 255},
                                           // length byte 0: 256 data bytes a packet
                                           SizeCase{512, 256}, SizeCase{65536, 256},
                                           SizeCase{300, 255}),
                         [](const auto& i) { return "size_" + std::to_string(i.param.size) + "_by_" + std::to_string(i.param.per_packet); });

TEST_F(YappTest, ReceiveScreenKeepsProgressOnOneRow) {
  Sender peer;
  peer.file("LOG.TXT", pattern(600));
  peer.attach(line);
  answer("OUT.BIN");

  yapp_receive();

  EXPECT_EQ(row_text(1), "YAPP Receive function");
  // rfind() with position 0 tests for a prefix; the typed name follows on the same row.
  EXPECT_EQ(row_text(2).rfind("What do you want to call the file? ", 0), 0u) << screen_text();
  EXPECT_EQ(row_text(3), "Waiting for file transfer to begin");
  EXPECT_EQ(row_text(4), "Receiving remote file LOG.TXT");
  EXPECT_EQ(row_text(5), "File size: 600");
  // 255, 510 and 600 written over each other, then "\n", then "\n" again
  // before the closing line.
  EXPECT_EQ(row_text(6), "600 bytes received");
  EXPECT_EQ(row_text(7), "");
  EXPECT_EQ(row_text(8), "File Transfer Complete");
  EXPECT_EQ(cursor_row1(), 10);
  EXPECT_EQ(cursor_col1(), 1);
}

// Every abandoned receive: the texts shown, all that went out on the line,
// and what the local file holds.
struct AbortCase {
  const char* what;
  std::string name;     // typed at the prompt
  // Pushed without a Sender, so the bytes do not wait for the program's replies. Where the script
  // ends, the line is silent.
  std::string script;   // all the sender says, pushed at once
  // It is in the buffer from the start but takes effect only once no received byte is waiting, so
  // it ends the wait that follows the script.
  bool key;             // a key waits in the buffer after the name
  std::vector<std::string> texts;
  std::string sent;
  // An empty string and no value differ: the first expects a file that was created and holds
  // nothing, the second expects no file.
  std::optional<std::string> file;  // what the local file holds; none: not created
};

// The announced size and the data are independent, so a case can promise 600 bytes and deliver
// 300, or promise 300 and deliver 510.
std::string sized(long size, const std::string& data) {
  return SEND_INIT + header("R.BIN", size) + packets(data);
}

const std::string D300 = pattern(300);
const std::string D10 = pattern(10);

std::vector<AbortCase> abort_cases() {
  // All the announced data is here, so the next byte awaited is the first one of the end-of-file
  // packet.
  const std::string ten = sized(10, D10);
  // A key leaves -1 as the value of the wait, which the messages print as FFFF. With 300 announced
  // and 510 received the program still looks for another data packet: only an exact match of the
  // count ends the data. In the last case 10 of 255 bytes arrive and the file stays at D300, so a
  // packet reaches the file only when it is whole.
  return {
      {"empty name", "", SEND_INIT, false,
       {"Waiting for file transfer to begin", "ABORTED!"}, CANCEL, std::nullopt},
      {"file cannot be created", "nodir/x.bin", SEND_INIT, false,
       {"Unable to create 'nodir/x.bin'"}, CANCEL, std::nullopt},
      {"send-init wrong byte", "OUT.BIN", "X", false, {"ABORTED!"}, CANCEL, ""},
      {"send-init second byte wrong", "OUT.BIN", "\x05\x02", false, {"ABORTED!"}, CANCEL, ""},
      {"send-init key", "OUT.BIN", "", true, {"ABORTED!"}, CANCEL, ""},
      {"header start wrong byte", "OUT.BIN", SEND_INIT + "\x02", false, {"ABORTED!"},
       RECEIVE_READY + CANCEL, ""},
      {"header start key", "OUT.BIN", SEND_INIT, true, {"ABORTED!"}, RECEIVE_READY + CANCEL, ""},
      {"fewer bytes than announced", "OUT.BIN", sized(600, D300) + END_OF_FILE, false,
       {"Was looking for ^B, got 03 hex", "ABORTED!"}, RECEIVE_READY + RECEIVE_FILE + CANCEL,
       D300},
      {"more bytes than announced", "OUT.BIN", sized(300, pattern(510)) + END_OF_FILE, false,
       {"Was looking for ^B, got 03 hex", "ABORTED!"}, RECEIVE_READY + RECEIVE_FILE + CANCEL,
       pattern(510)},
      {"key while a data packet is awaited", "OUT.BIN", sized(600, D300), true,
       {"Was looking for ^B, got FFFF hex", "ABORTED!"}, RECEIVE_READY + RECEIVE_FILE + CANCEL,
       D300},
      {"the sender's cancel instead of data", "OUT.BIN", sized(600, D300) + CANCEL, false,
       {"Was looking for ^B, got 18 hex", "ABORTED!"}, RECEIVE_READY + RECEIVE_FILE + CANCEL,
       D300},
      {"end-of-file first byte wrong", "OUT.BIN", ten + END_OF_TRANSFER, false,
       {"Want ^C got 04", "ABORTED!"}, RECEIVE_READY + RECEIVE_FILE + CANCEL, D10},
      {"end-of-file first byte key", "OUT.BIN", ten, true, {"Want ^C got FFFF", "ABORTED!"},
       RECEIVE_READY + RECEIVE_FILE + CANCEL, D10},
      {"end-of-file second byte wrong", "OUT.BIN", ten + "\x03\x02", false,
       {"Want ^A got 02", "ABORTED!"}, RECEIVE_READY + RECEIVE_FILE + CANCEL, D10},
      {"end-of-file second byte key", "OUT.BIN", ten + "\x03", true,
       {"Want ^A got FFFF", "ABORTED!"}, RECEIVE_READY + RECEIVE_FILE + CANCEL, D10},
      {"end-of-transfer wrong byte", "OUT.BIN", ten + END_OF_FILE + "\x04\x02", false,
       {"ABORTED!"}, RECEIVE_READY + RECEIVE_FILE + ACK_END_OF_FILE + CANCEL, D10},
      {"end-of-transfer key", "OUT.BIN", ten + END_OF_FILE, true, {"ABORTED!"},
       RECEIVE_READY + RECEIVE_FILE + ACK_END_OF_FILE + CANCEL, D10},
      // The line falls silent inside a packet: a key still gets out.
      {"silent after the header's first byte", "OUT.BIN", SEND_INIT + "\x01", true,
       {"ABORTED!"}, RECEIVE_READY + CANCEL, ""},
      {"silent inside the header's name", "OUT.BIN", SEND_INIT + "\x01\x0A" + "AB", true,
       {"Receiving remote file AB", "ABORTED!"}, RECEIVE_READY + CANCEL, ""},
      {"silent inside a data packet", "OUT.BIN",
       sized(600, D300) + "\x02\xFF" + pattern(10), true, {"ABORTED!"},
       RECEIVE_READY + RECEIVE_FILE + CANCEL, D300},
  };
}

class YappReceiveAborts : public YappTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(YappReceiveAborts, ShowsWhyCancelsAndKeepsWhatCame) {
  const AbortCase& c = GetParam();
  // The script goes on the line before the command starts, so its bytes are taken ahead of the
  // waiting key.
  line.push(c.script);
  answer(c.name, c.key ? "x" : "");

  yapp_receive();

  for (const std::string& text : c.texts) EXPECT_TRUE(shows(text)) << text << "\n" << screen_text();
  EXPECT_FALSE(shows("File Transfer Complete")) << screen_text();
  // Compares everything sent, so a reply too many before the cancel fails as well as a missing
  // one.
  EXPECT_EQ(line.sent(), c.sent);
  if (!c.file) {
    // The name typed in these cases is empty or lies in a missing directory; the check makes sure
    // no file appears under the usual name either.
    EXPECT_FALSE(std::filesystem::exists("OUT.BIN"));
  } else {
    EXPECT_TRUE(same_bytes(read_file("OUT.BIN"), *c.file));
  }
  if (c.key) {
    EXPECT_EQ(kbd_read(), KEY_NONE) << "the key is consumed by the wait";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, YappReceiveAborts, ::testing::ValuesIn(abort_cases()),
                         [](const ::testing::TestParamInfo<AbortCase>& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "header's name" becomes "header_s_name". The cast is needed because
                           // isalnum() is undefined for negative char values.
                           std::string n;
                           for (const char* p = info.param.what; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// An existing file is kept as it is until the far end's header has come:
// a receive abandoned before that loses none of it. From the header on it
// is emptied and takes what arrives.
struct ExistingFileCase {
  const char* what;
  std::string script;  // all the sender says; a key is pressed after it
  std::string file;    // what OUT.BIN holds afterwards
  // Found by GoogleTest through the argument's type, so a failure names the case instead of
  // dumping the struct's bytes.
  friend void PrintTo(const ExistingFileCase& c, std::ostream* os) { *os << c.what; }
};

class YappReceiveExisting : public YappTest, public ::testing::WithParamInterface<ExistingFileCase> {};

TEST_P(YappReceiveExisting, IsEmptiedOnlyOnceTheHeaderHasCome) {
  const ExistingFileCase& c = GetParam();
  write_file("OUT.BIN", "precious");
  line.push(c.script);
  // The key is what ends the wait in the cases where the script stops early; with a silent line
  // nothing else would.
  answer("OUT.BIN", "x");

  yapp_receive();

  EXPECT_TRUE(shows("ABORTED!")) << screen_text();
  EXPECT_TRUE(same_bytes(read_file("OUT.BIN"), c.file));
}

// "inside_the_header" and "header_in" mark the boundary: a header cut off after 2 of its 10 bytes
// leaves "precious" alone, and a complete one empties the file before any data has come. The
// literal is split after \x0A because a hex escape would take the following A and B as further
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, YappReceiveExisting,
    ::testing::Values(ExistingFileCase{"wrong_byte", "X", "precious"},
                      ExistingFileCase{"no_sender", "", "precious"},
                      ExistingFileCase{"inside_the_header", SEND_INIT + "\x01\x0A" "AB", "precious"},
                      ExistingFileCase{"header_in", SEND_INIT + header("R.BIN", 600), ""},
                      ExistingFileCase{"some_data_in", sized(600, D300), D300}),
    [](const ::testing::TestParamInfo<ExistingFileCase>& info) { return std::string(info.param.what); });

TEST_F(YappTest, EmptyNameReadsNothingFromTheLine) {
  line.push(SEND_INIT);
  answer("");
  yapp_receive();
  // The two bytes of the send-init are still there to be read, so the command gave up before its
  // first read from the line.
  EXPECT_EQ(com_getc(), 0x05);
  EXPECT_EQ(com_getc(), 0x01);
}

TEST_F(YappTest, KeyWithBytesAlreadyWaitingDoesNotAbortReceive) {
  const std::string data = pattern(1000);
  // The entire conversation is on the line at once, so no wait ever finds it silent and the key
  // never gets its turn.
  line.push(SEND_INIT + header("R.BIN", 1000) + packets(data) + END_OF_FILE + END_OF_TRANSFER);
  answer("OUT.BIN", "x");

  yapp_receive();

  EXPECT_TRUE(shows("File Transfer Complete")) << screen_text();
  EXPECT_TRUE(same_bytes(read_file("OUT.BIN"), data));
  EXPECT_EQ(kbd_read(), 'x') << "the key is left for the main loop";
}

TEST_F(YappTest, RemoteNameIsShownWithControlBytesAsCaretLetters) {
  Sender peer;
  // The length of 11 counts the bytes after the escapes are resolved. The split after \x01 keeps
  // the B from being read as a hex digit.
  peer.file(std::string("A\x01" "B\rC\x07\n\x08\tZ\x1b", 11), "hello");
  peer.attach(line);
  answer("OUT.BIN");

  yapp_receive();

  // A control byte is shown as a caret and the character 40h above it: 01h as ^A, 0Dh as ^M. 1Bh
  // is the exception here and goes to the screen unchanged.
  EXPECT_EQ(row_text(4), "Receiving remote file A^AB^MC^G^J^H^IZ\x1b") << screen_text();
  EXPECT_EQ(row_text(5), "File size: 5");
  // The 07h in the name must appear as ^G and not sound the bell.
  EXPECT_EQ(display.bells, 0);
  EXPECT_EQ(read_file("OUT.BIN"), "hello");
  // The announced name is only shown: the one file here is the local one.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename(), "OUT.BIN");
    ++files;
  }
  // The count also catches an empty directory, for which the loop above would check nothing.
  EXPECT_EQ(files, 1);
}

// The name field holds 99 characters; the console keeps no more.
TEST_F(YappTest, TypedNameIsKeptToNinetyNineCharacters) {
  Sender peer;
  peer.file("R.BIN", "data");
  peer.attach(line);
  // 120 characters are typed and the file is looked for under the first 99; the surplus must not
  // spill into the transfer as a waiting key or a longer name.
  answer(std::string(120, 'n'));

  yapp_receive();

  EXPECT_EQ(read_file(std::string(99, 'n')), "data");
  EXPECT_TRUE(shows("File Transfer Complete")) << screen_text();
}

// Headers as other programs send them.
struct HeaderCase {
  const char* what;
  // The complete packet with its start and length bytes, sent exactly as written.
  std::string head;
  const char* shown_name;
  // The size the header should be read as, and also how much data the test sends after it.
  long size;
};

std::vector<HeaderCase> header_cases() {
  // The explicit length keeps the zeros inside the literal: name, 00h, three blanks, 512 and 00h
  // make 10 bytes. Padding to 256 then fits a length byte of 0.
  std::string padded = std::string("AB\0   512\0", 10);
  padded.resize(256, '\0');
  // Length bytes written by hand must match what follows: 7 is "AB", 00h, "512", 00h, and the plus
  // sign makes it 8. The split after "AB\0" matters, because \0 followed by 51 would be read as
  // one octal escape.
  return {
      {"length byte 0 carries 256 bytes", std::string("\x01\x00", 2) + padded, "AB", 512},
      {"date field after the size", header("AB", 512, std::string("5A2B3C4D\0", 9)), "AB", 512},
      {"size without padding", std::string("\x01\x07" "AB\0" "512\0", 9), "AB", 512},
      {"size with a plus sign", std::string("\x01\x08" "AB\0" " +512\0", 10), "AB", 512},
  };
}

class YappReceiveHeaders : public YappTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(YappReceiveHeaders, AreUnderstood) {
  const HeaderCase& c = GetParam();
  const std::string data = pattern(static_cast<size_t>(c.size));
  Sender peer;
  // Set directly, since file() would build a header of its own.
  peer.head = c.head;
  peer.body = packets(data) + END_OF_FILE;
  peer.attach(line);
  answer("OUT.BIN");

  yapp_receive();

  EXPECT_EQ(row_text(4), std::string("Receiving remote file ") + c.shown_name);
  EXPECT_EQ(row_text(5), "File size: " + std::to_string(c.size));
  EXPECT_TRUE(shows("File Transfer Complete")) << screen_text();
  EXPECT_TRUE(same_bytes(read_file("OUT.BIN"), data));
  EXPECT_EQ(line.sent(), ALL_REPLIES);
}

INSTANTIATE_TEST_SUITE_P(Table, YappReceiveHeaders, ::testing::ValuesIn(header_cases()),
                         [](const auto& i) { return test::param_name({i.param.what}); });

// A name that no 00h ends takes the whole header; what follows the header
// is the next packet, not more name.
TEST_F(YappTest, NameWithoutEndingTakesTheWholeHeaderAndNoMore) {
  // The length byte is 3 and all three bytes are name, so no size field is left and the size
  // counts as 0. With no data expected, the end-of-file packet is the next thing read; taking one
  // byte too many would break the transfer here.
  line.push(SEND_INIT + "\x01\x03" "ABC" + END_OF_FILE + END_OF_TRANSFER);
  answer("OUT.BIN");

  yapp_receive();

  EXPECT_EQ(row_text(4), "Receiving remote file ABC");
  EXPECT_EQ(row_text(5), "File size: 0");
  EXPECT_TRUE(shows("File Transfer Complete")) << screen_text();
  EXPECT_EQ(read_file("OUT.BIN"), "");
}

// Data that did not reach the disk is a failed transfer, whether the write
// itself or the final close finds the disk full.
class YappReceiveDiskFull : public YappTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(YappReceiveDiskFull, IsReportedAndCancelled) {
  Sender peer;
  peer.file("BIG.BIN", pattern(GetParam()));
  peer.attach(line);
  answer("FULL.BIN");

  {
    // The limit applies only inside this block, so it is lifted before the results are examined.
    test::FileSizeLimit full(0);
    yapp_receive();
  }

  const int row = find_row("Unable to write 'FULL.BIN': ");
  // Ends the test when the message is missing, as the next checks use the row number.
  ASSERT_GT(row, 0) << screen_text();
  EXPECT_GT(row_text(row).size(), std::string("Unable to write 'FULL.BIN': ").size())
      << "the reason follows";
  EXPECT_EQ(row_text(row + 1), "ABORTED!") << screen_text();
  EXPECT_FALSE(shows("File Transfer Complete")) << screen_text();
  const std::string sent = line.sent();
  // Without this guard the subtraction below would wrap around when less than a cancel packet was
  // sent.
  ASSERT_GE(sent.size(), CANCEL.size());
  EXPECT_EQ(sent.substr(sent.size() - CANCEL.size()), CANCEL);
  // An acknowledged end of file would tell the sender that the file had been stored.
  EXPECT_EQ(sent.find(ACK_END_OF_FILE), std::string::npos);
}

// Ten bytes can stay in a stream's buffer until the file is closed, while 65536 are enough to meet
// the limit during the transfer.
INSTANTIATE_TEST_SUITE_P(Sizes, YappReceiveDiskFull, ::testing::Values(10, 65536),
                         [](const auto& i) { return "size_" + std::to_string(i.param); });

}  // namespace
