// The built-in TNC against a real BBS: FBB's telnet port, started by
// hand (see the FBB peer's start script). Runs only when KAVOT_FBB_PORT
// names the port on 127.0.0.1; KAVOT_FBB_DIR, when set, is FBB's working
// directory, and the uploaded file is then checked on disk too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/tnc/tnc_terminal.h"

namespace {

using tnctest::Terminal;

constexpr char kPrompt[] = "(H for help) >";

uint16_t fbb_port() {
  const char* port = std::getenv("KAVOT_FBB_PORT");
  return port ? static_cast<uint16_t>(std::atoi(port)) : 0;
}

// Greeted, connected, logged in as `login`, at FBB's prompt.
void log_in(Terminal& t, const std::string& login) {
  t.until("cmd:");
  t.type("C N0BBS\r");
  t.until("*** CONNECTED to N0BBS\r\n");
  std::string greeting = t.until("Callsign : ");
  EXPECT_EQ(greeting.find('\xFF'), std::string::npos) << "telnet bytes reached the terminal";
  t.type_awaiting_echo(login + "\r");
  t.until(kPrompt);
}

// Logged in to FBB's binary session, as YAPP needs, with the TNC in
// transparent mode so that every byte passes.
void log_in_transparent(Terminal& t) {
  log_in(t, ".N0USR");
  t.until("\r");
  t.type("\x03");
  t.until("cmd:");
  t.type("T\r");
  t.expect("T\r\n");
}

void quiet_for_the_guard_time() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
}

// Leaves transparent mode the TNC-2 way and ends the connection.
void escape_and_disconnect(Terminal& t) {
  quiet_for_the_guard_time();
  t.type("\x03\x03\x03");
  quiet_for_the_guard_time();
  t.until("cmd:");
  t.type("D\r");
  t.until("*** DISCONNECTED\r\ncmd:");
}

TEST(TncWithFbb, NormalLoginCommandAndLogOff) {
  if (fbb_port() == 0) GTEST_SKIP() << "set KAVOT_FBB_PORT to run against FBB";
  Terminal t(fbb_port());
  log_in(t, "N0USR");
  t.until("\r\n");
  t.type_awaiting_echo("B\r");
  // FBB says goodbye and hangs up; the TNC reports it for the poll.
  std::string bye = t.until("*** DISCONNECTED\r\n*** not connected");
  EXPECT_NE(bye.find("Bye"), std::string::npos) << bye;
}

TEST(TncWithFbb, YappDownloadInTransparentMode) {
  if (fbb_port() == 0) GTEST_SKIP() << "set KAVOT_FBB_PORT to run against FBB";
  Terminal t(fbb_port());
  log_in_transparent(t);

  t.type("YD hello.txt\r");
  t.until("\x05\x01");  // send-init
  t.type("\x06\x01");
  EXPECT_EQ(t.take(1), "\x01");  // header
  const std::string header = t.take(static_cast<uint8_t>(t.take(1)[0]));
  EXPECT_EQ(header.substr(0, 10), std::string("hello.txt\0", 10));
  t.type("\x06\x02");
  std::string data;
  for (;;) {
    const std::string kind = t.take(1);
    if (kind != "\x02") {
      EXPECT_EQ(kind + t.take(1), "\x03\x01");  // end of file
      break;
    }
    const size_t len = static_cast<uint8_t>(t.take(1)[0]);
    data += t.take(len == 0 ? 256 : len);
  }
  EXPECT_EQ(data, "Hello from N0BBS via YAPP.\r\nSecond line.\r\n");
  t.type("\x06\x03");
  EXPECT_EQ(t.take(2), "\x04\x01");  // end of transfer
  t.type("\x06\x04");
  escape_and_disconnect(t);
}

TEST(TncWithFbb, YappUploadKeepsEveryByte) {
  if (fbb_port() == 0) GTEST_SKIP() << "set KAVOT_FBB_PORT to run against FBB";
  Terminal t(fbb_port());
  log_in_transparent(t);

  // FFh, CR, NUL, Ctrl-Z and Ctrl-C inside the data.
  const char raw[] = "TNC upload\r\n\x00\x01\x03\r\xFF\x1A\xFF\xFF end\r\n";
  const std::string body(raw, sizeof raw - 1);
  // FBB will not replace a file: a new name for each run.
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict, at -O3)
  // about a literal plus a temporary string.
  std::string name = "t";
  name += std::to_string(::getpid() % 100000);
  name += ".bin";
  t.type("YU " + name + "\r");
  t.until("characters :");
  t.type("through the built-in TNC\r");
  t.until("with YAPP protocol.\r");
  t.type("\x05\x01");
  EXPECT_EQ(t.take(2), "\x06\x01");
  const std::string size = std::to_string(body.size());
  const std::string fields = name + '\0' + size + '\0';
  std::string header(1, '\x01');
  header += static_cast<char>(fields.size());
  header += fields;
  t.type(header);
  EXPECT_EQ(t.take(2), "\x06\x02");
  std::string data(1, '\x02');
  data += static_cast<char>(body.size());
  data += body;
  data += "\x03\x01";
  t.type(data);
  EXPECT_EQ(t.take(2), "\x06\x03");
  t.type("\x04\x01");
  EXPECT_EQ(t.take(2), "\x06\x04");
  std::string saved = t.until(kPrompt);
  EXPECT_NE(saved.find("(" + size + " bytes"), std::string::npos) << saved;

  if (const char* dir = std::getenv("KAVOT_FBB_DIR")) {
    std::ifstream stored(std::string(dir) + "/var/fbbdos/yapp/" + name, std::ios::binary);
    std::stringstream content;
    content << stored.rdbuf();
    EXPECT_EQ(content.str(), body);
    std::remove((std::string(dir) + "/var/fbbdos/yapp/" + name).c_str());
  }
  escape_and_disconnect(t);
}

}  // namespace
