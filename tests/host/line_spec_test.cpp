// Reading --line values, the default device per port base, and the
// sentences the user sees about a line.
#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

#include "host/line.h"
#include "host/line/line_error.h"

namespace {

using host::LineSpec;

// One accepted value and the whole spec it must give. Fields a kind does not use are listed as ""
// or 0 and compared too, so the parser may not leave stray text in them.
struct GoodSpec {
  const char* value;
  LineSpec::Kind kind;
  const char* path;
  const char* host;
  uint16_t port;
};

TEST(LineSpec, AcceptsDevicesPtysAndTcp) {
  const GoodSpec cases[] = {
      {"/dev/ttyUSB0", LineSpec::Kind::device, "/dev/ttyUSB0", "", 0},
      {"/dev/pts/5", LineSpec::Kind::device, "/dev/pts/5", "", 0},
      {"./ttyX", LineSpec::Kind::device, "./ttyX", "", 0},
      {"pty", LineSpec::Kind::pty, "", "", 0},
      {"pty:/tmp/kavot-line", LineSpec::Kind::pty, "/tmp/kavot-line", "", 0},
      {"tcp:bbs.example:6300", LineSpec::Kind::tcp, "", "bbs.example", 6300},
      {"tcp:127.0.0.1:1", LineSpec::Kind::tcp, "", "127.0.0.1", 1},
      {"tcp:[::1]:65535", LineSpec::Kind::tcp, "", "::1", 65535},
      {"agw:127.0.0.1:8000", LineSpec::Kind::agw, "", "127.0.0.1", 8000},
      {"kiss:127.0.0.1:8001", LineSpec::Kind::kiss_tcp, "", "127.0.0.1", 8001},
      {"kiss:/dev/ttyUSB0", LineSpec::Kind::kiss_device, "/dev/ttyUSB0", "", 0},
      {"kiss:./kiss-pty", LineSpec::Kind::kiss_device, "./kiss-pty", "", 0},
  };
  for (const GoodSpec& c : cases) {
    SCOPED_TRACE(c.value);
    std::string error;
    std::optional<LineSpec> spec = host::parse_line_spec(c.value, error);
    // Stops here on failure, because the checks below dereference spec.
    ASSERT_TRUE(spec) << error;
    EXPECT_EQ(spec->kind, c.kind);
    EXPECT_EQ(spec->path, c.path);
    EXPECT_EQ(spec->host, c.host);
    EXPECT_EQ(spec->port, c.port);
  }
}

// Each row pairs a value with the full sentence for it, which quotes the value as typed. A bare
// ttyUSB0 is no device, as it has no slash, and kiss:tnc is read as a host lacking its port. The
// twenty-digit port exceeds 64 bits and must be refused, not wrapped into range. In tcp:::1:6300
// the colons of the address cannot be told from the one before the port, hence the brackets.
TEST(LineSpec, RejectsBadValuesSayingWhatIsAccepted) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "the line is empty: give a device such as /dev/ttyUSB0, pty, pty:LINKPATH, "
           "tcp:HOST:PORT, tnc:HOST:PORT, agw:HOST:PORT, kiss:HOST:PORT or kiss:DEVICE"},
      {"ttyUSB0", "unknown line \"ttyUSB0\": give a device such as /dev/ttyUSB0, pty, "
                  "pty:LINKPATH, tcp:HOST:PORT, tnc:HOST:PORT, agw:HOST:PORT, kiss:HOST:PORT "
                  "or kiss:DEVICE"},
      {"kiss:tnc", "\"kiss:tnc\" needs HOST:PORT, as in kiss:bbs.example:6300"},
      {"agw:dw:0", "\"agw:dw:0\": the port must be a number from 1 to 65535, not \"0\""},
      {"pty:", "\"pty:\" needs a path for the link, as in pty:/tmp/kavot-line"},
      {"tcp:bbs.example", "\"tcp:bbs.example\" needs HOST:PORT, as in tcp:bbs.example:6300"},
      {"tcp::6300",
       "\"tcp::6300\" needs a host name before the port, as in tcp:bbs.example:6300"},
      {"tcp:bbs:0", "\"tcp:bbs:0\": the port must be a number from 1 to 65535, not \"0\""},
      {"tcp:bbs:65536",
       "\"tcp:bbs:65536\": the port must be a number from 1 to 65535, not \"65536\""},
      {"tcp:bbs:63x", "\"tcp:bbs:63x\": the port must be a number from 1 to 65535, not \"63x\""},
      {"tcp:bbs:", "\"tcp:bbs:\": the port must be a number from 1 to 65535, not \"\""},
      {"tcp:bbs:-1", "\"tcp:bbs:-1\": the port must be a number from 1 to 65535, not \"-1\""},
      {"tcp:bbs:99999999999999999999",
       "\"tcp:bbs:99999999999999999999\": the port must be a number from 1 to 65535, not "
       "\"99999999999999999999\""},
      {"tcp:::1:6300",
       "\"tcp:::1:6300\": write an IPv6 address in brackets, as in tcp:[::1]:6300"},
      {"tcp:[::1]6300", "\"tcp:[::1]6300\" needs [ADDRESS]:PORT, as in tcp:[::1]:6300"},
  };
  for (const auto& [value, message] : cases) {
    SCOPED_TRACE(value);
    std::string error;
    // A refusal shows as an empty result, with the reason left in error.
    EXPECT_FALSE(host::parse_line_spec(value, error));
    EXPECT_EQ(error, message);
  }
}

// The four usual bases map to ttyS0 to ttyS3 in COM order, which is not numeric order: 3F8h comes
// before 2F8h, and 3E8h before 2E8h.
TEST(LineSpec, EachPortBaseHasItsSerialDevice) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0x3F8, "/dev/ttyS0"}, {0x2F8, "/dev/ttyS1"}, {0x3E8, "/dev/ttyS2"}, {0x2E8, "/dev/ttyS3"}};
  for (const auto& [base, device] : cases) {
    std::string error;
    std::optional<LineSpec> spec = host::default_line_spec(base, error);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->kind, LineSpec::Kind::device);
    EXPECT_EQ(spec->path, device);
  }
  std::string error;
  // A base outside the table gives no spec, and the message shows it in hexadecimal with a
  // trailing h, as 3E0h.
  EXPECT_FALSE(host::default_line_spec(0x3E0, error));
  EXPECT_EQ(error,
            "no serial device belongs to port 3E0h: set the port to 3F8h, 2F8h, 3E8h or 2E8h, "
            "or name a line with --line");
}

// The advice depends on both the code and the device. ENOENT for ttyUSB0 suggests only the USB and
// ACM names, and EIO when opening ttyS2 points to absent hardware, while the same EIO at a hang-up
// asks about unplugging. The 10 passed to connect_error is the time-out in seconds and appears
// only for ETIMEDOUT. An IPv6 host gets its brackets back, so ::1 prints as [::1]:6300. For
// tcp_hangup, 0 means the far end closed normally and ECONNRESET that it reset the connection.
TEST(LineErrorText, SaysWhatHappenedAndWhatToDo) {
  const std::pair<std::string, const char*> cases[] = {
      {host::device_open_error("/dev/ttyS1", EACCES),
       "cannot open /dev/ttyS1: Permission denied (add your user to the dialout group: sudo "
       "usermod -aG dialout $USER, then log in again)"},
      {host::device_open_error("/dev/ttyUSB0", ENOENT),
       "cannot open /dev/ttyUSB0: No such file or directory (is the TNC plugged in? see ls "
       "/dev/ttyUSB* /dev/ttyACM*)"},
      {host::device_open_error("/dev/ttyS0", EBUSY),
       "/dev/ttyS0 is in use by another program (it is locked)"},
      {host::device_open_error("/dev/ttyS2", EIO),
       "cannot open /dev/ttyS2: Input/output error (no serial port hardware answers there; see "
       "dmesg | grep tty)"},
      {host::connect_error("bbs.example", 6300, ECONNREFUSED, 10),
       "cannot connect to bbs.example:6300: Connection refused (is the BBS running and "
       "listening on that port?)"},
      {host::connect_error("::1", 6300, ETIMEDOUT, 10),
       "cannot connect to [::1]:6300: no answer within 10 seconds (are the address and port "
       "right, and the network up?)"},
      {host::resolve_error("nosuch", EAI_NONAME, 0),
       "cannot find host nosuch: Name or service not known"},
      {host::resolve_error("nosuch", EAI_AGAIN, 0),
       "cannot find host nosuch: Temporary failure in name resolution (is the network up?)"},
      {host::speed_error("/dev/ttyUSB0", 16457, EINVAL),
       "cannot set /dev/ttyUSB0 to 16457 bits per second: Invalid argument (choose a speed "
       "the device supports in the settings)"},
      {host::device_hangup("/dev/ttyUSB0", EIO), "/dev/ttyUSB0 hung up (was it unplugged?)"},
      {host::tcp_hangup("bbs.example", 6300, 0),
       "the far end closed the connection to bbs.example:6300"},
      {host::tcp_hangup("bbs.example", 6300, ECONNRESET),
       "the connection to bbs.example:6300 was reset by the far end"},
  };
  // Whole sentences are compared, including the C library's own wording such as "Permission
  // denied", so a changed word fails the test.
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
