// The built-in TNC as the program's serial line, talking telnet to a
// listener on the loopback address that plays the BBS.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "host/line.h"
#include "host/tnc/line_tnc.h"
#include "host/line_test_support.h"
#include "support/loopback_listener.h"
#include "host/tnc/tnc_terminal.h"

namespace {

using linetest::Recorder;
using tnctest::Terminal;

using test::LoopbackListener;

// True once the far end of `fd` has closed it.
bool closed_by_peer(int fd) {
  pollfd p = {fd, POLLIN, 0};
  if (::poll(&p, 1, linetest::kWaitMs) != 1) return false;
  char c;
  return ::read(fd, &c, 1) == 0;
}

const char kFbbGreeting[] = "\xFF\xFC\x01\r\nN0BBS BBS. TELNET Access\r\n\r\nCallsign : ";

// Greeted, then connected to N0BBS at the listener; returns the far end.
int connect(Terminal& t, LoopbackListener& bbs) {
  t.expect("KAVOT built-in TNC, telnet to " + bbs.where() + " (HELP lists the commands)\r\ncmd:");
  t.type("C N0BBS\r");
  t.expect("C N0BBS\r\ncmd:");
  int far = bbs.accept_one();
  EXPECT_GE(far, 0);
  t.expect("\r\n*** CONNECTED to N0BBS\r\n");
  return far;
}

TEST(TncLine, ConverseOverTelnetThenTheFarEndCloses) {
  LoopbackListener bbs(true, 2);
  Terminal t(bbs.port);
  int far = connect(t, bbs);
  ASSERT_GE(far, 0);

  // The telnet layer's own bytes are taken out, and an option refused.
  ASSERT_TRUE(linetest::write_fd(far, std::string(kFbbGreeting) + "\xFF\xFD\x18"));
  t.expect("\r\nN0BBS BBS. TELNET Access\r\n\r\nCallsign : ");
  EXPECT_EQ(linetest::read_fd(far, 3), "\xFF\xFC\x18");

  t.type_awaiting_echo("N0CALL\r");
  EXPECT_EQ(linetest::read_fd(far, 7), "N0CALL\r");
  // FFh goes out doubled and comes back single.
  t.type_awaiting_echo("\xFF\r");
  EXPECT_EQ(linetest::read_fd(far, 3), "\xFF\xFF\r");
  ASSERT_TRUE(linetest::write_fd(far, "\xFF\xFF" "73\r\n"));
  t.expect("\xFF" "73\r\n");
  EXPECT_GT(t.rec.wakes.load(), 0);

  ASSERT_TRUE(linetest::write_fd(far, "Bye\r\n"));
  ::close(far);
  t.expect("Bye\r\n*** DISCONNECTED\r\n*** not connected");
  t.until("\r\n");
  // The TNC itself stays up; what is sent now is dropped, and a guarded
  // Ctrl-C gives the prompt.
  EXPECT_FALSE(t.line->down());
  EXPECT_EQ(t.rec.hangups.load(), 0);
  t.type("C N0BBS\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(host::TncInterpreter::kGuardMs + 100));
  t.type("\x03");
  t.expect("cmd:");
  EXPECT_EQ(bbs.accept_one(200), -1) << "the dropped C N0BBS connected";
  t.type("C\r");
  t.expect("C\r\nLink state is: DISCONNECTED\r\ncmd:");
}

TEST(TncLine, TransparentModeIsBinaryBothWays) {
  LoopbackListener bbs(true, 2);
  Terminal t(bbs.port);
  int far = connect(t, bbs);
  ASSERT_GE(far, 0);
  t.type("\x03");
  t.expect("cmd:");
  t.type("T\r");
  t.expect("T\r\n");

  // A BBS's binary session doubles nothing: no byte is changed either way.
  const std::string all = linetest::all_byte_values();
  t.type(all);
  EXPECT_EQ(linetest::read_fd(far, all.size()), all);
  EXPECT_EQ(linetest::read_fd(far, 1, 100), "");
  ASSERT_TRUE(linetest::write_fd(far, all));
  t.expect(all);

  ::close(far);
  t.expect("\r\n*** DISCONNECTED\r\n*** not connected");
}

TEST(TncLine, ARefusedConnectionIsSaidInPlainWords) {
  LoopbackListener closed(false);  // bound, not listening: connections are refused
  Terminal t(closed.port);
  t.expect("KAVOT built-in TNC, telnet to " + closed.where() +
           " (HELP lists the commands)\r\ncmd:");
  t.type("C N0BBS\r");
  t.expect("C N0BBS\r\ncmd:\r\n*** cannot connect to " + closed.where() +
           ": Connection refused (is the BBS running and listening on that port?)\r\ncmd:");
  t.type("K\r");
  t.expect("K\r\n?not connected\r\ncmd:");
  EXPECT_EQ(t.rec.hangups.load(), 0);
  EXPECT_TRUE(t.rec.error_list().empty());
}

TEST(TncLine, RtsLowHoldsBackEverythingTheTncDelivers) {
  LoopbackListener bbs(true, 2);
  Terminal t(bbs.port);
  int far = connect(t, bbs);
  ASSERT_GE(far, 0);
  t.line->set_modem_lines(true, false);
  ASSERT_TRUE(linetest::write_fd(far, "held back"));
  t.type("x");  // its echo waits too
  EXPECT_FALSE(linetest::wait_for([&] { return t.line->readable(); }, 100));
  uint8_t buf[16];
  EXPECT_EQ(t.line->receive(buf, sizeof buf), 0u);
  // A board that hangs up meanwhile: its last words still come first.
  ::close(far);
  EXPECT_FALSE(linetest::wait_for([&] { return t.line->readable(); }, 100));
  t.line->set_modem_lines(true, true);
  t.expect("xheld back\r\n*** DISCONNECTED\r\n*** not connected");
}

TEST(TncLine, DisconnectClosesTheConnectionAndConnectOpensANewOne) {
  LoopbackListener bbs(true, 2);
  Terminal t(bbs.port);
  int far = connect(t, bbs);
  ASSERT_GE(far, 0);
  t.type("\x03" "D\r");
  t.expect("cmd:D\r\n*** DISCONNECTED\r\ncmd:");
  EXPECT_TRUE(closed_by_peer(far));
  ::close(far);

  t.type("c n0bbs-1\r");
  t.expect("c n0bbs-1\r\ncmd:");
  far = bbs.accept_one();
  ASSERT_GE(far, 0);
  t.expect("\r\n*** CONNECTED to N0BBS-1\r\n");
  // Closing the line (the program ends) closes the connection.
  t.line.reset();
  EXPECT_TRUE(closed_by_peer(far));
  ::close(far);
}

TEST(TncLine, NamedOnTheCommandLine) {
  std::string error;
  std::optional<host::LineSpec> spec = host::parse_line_spec("tnc:bbs.example:6300", error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->kind, host::LineSpec::Kind::tnc);
  EXPECT_EQ(spec->host, "bbs.example");
  EXPECT_EQ(spec->port, 6300);
  spec = host::parse_line_spec("tnc:[::1]:6300", error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->host, "::1");
  EXPECT_FALSE(host::parse_line_spec("tnc:bbs.example", error));
  EXPECT_EQ(error, "\"tnc:bbs.example\" needs HOST:PORT, as in tnc:bbs.example:6300");

  // Opening connects to nothing yet: the TNC greets at once.
  Recorder rec;
  host::HostLineProvider lines(std::string("tnc:127.0.0.1:6300"), rec.callbacks());
  ASSERT_TRUE(lines.open_now(0x3F8));
  EXPECT_EQ(lines.describe(), "tnc 127.0.0.1:6300");
  std::string greeting =
      "KAVOT built-in TNC, telnet to 127.0.0.1:6300 (HELP lists the commands)\r\ncmd:";
  EXPECT_EQ(linetest::receive_n(*lines.line_for_port(0x3F8), greeting.size()), greeting);
  EXPECT_TRUE(rec.error_list().empty());
}

}  // namespace
