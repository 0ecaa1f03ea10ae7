// The TCP line against a listening socket on the loopback address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/line/line_tcp.h"
#include "host/line_test_support.h"
#include "support/loopback_listener.h"

namespace {

using linetest::Recorder;

using test::LoopbackListener;

std::unique_ptr<host::Line> connect(Recorder& rec, uint16_t port) {
  host::LineResult r = host::TcpLine::open("127.0.0.1", port, rec.callbacks());
  if (auto* e = std::get_if<host::LineError>(&r)) ADD_FAILURE() << e->text;
  auto* line = std::get_if<std::unique_ptr<host::Line>>(&r);
  return line ? std::move(*line) : nullptr;
}

TEST(TcpLine, RawBytesBothWaysThenTheFarEndHangsUp) {
  LoopbackListener server(true);
  ASSERT_NE(server.port, 0);
  Recorder rec;
  auto line = connect(rec, server.port);
  ASSERT_TRUE(line);
  int far = server.accept_one();
  ASSERT_GE(far, 0);
  std::string where = "127.0.0.1:" + std::to_string(server.port);
  EXPECT_EQ(line->name(), where);
  EXPECT_EQ(line->describe(), "tcp " + where);
  EXPECT_EQ(line->cts(), std::nullopt);

  const std::string all = linetest::all_byte_values();
  linetest::send_all(*line, all);
  EXPECT_EQ(linetest::read_fd(far, all.size()), all);

  // The last words before the close still arrive, then the hang-up.
  ASSERT_TRUE(linetest::write_fd(far, all + "73, bye"));
  ::close(far);
  EXPECT_EQ(linetest::receive_n(*line, all.size() + 7), all + "73, bye");
  ASSERT_TRUE(linetest::wait_for([&] { return rec.hangups.load() > 0; }));
  EXPECT_EQ(rec.reason(), "the far end closed the connection to " + where);
  EXPECT_TRUE(line->down());

  linetest::send_all(*line, "into the void");  // taken and dropped, no second report
  line.reset();
  EXPECT_EQ(rec.hangups.load(), 1);
}

// Bytes the kernel holds for the line's side of `far`'s connection, not
// yet read (rx_queue in /proc/net/tcp); -1 when it is not listed.
long kernel_unread(int far) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(far, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return -1;
  char local[32];
  std::snprintf(local, sizeof local, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
  std::ifstream table("/proc/net/tcp");
  std::string row;
  std::getline(table, row);
  while (std::getline(table, row)) {
    std::istringstream fields(row);
    std::string slot, address, remote, state, queues;
    fields >> slot >> address >> remote >> state >> queues;
    if (address == local) return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return -1;
}

// Receives exactly `n` bytes, never more.
std::string receive_exactly(host::Line& line, size_t n) {
  std::string got;
  linetest::wait_for([&] {
    uint8_t buf[4096];
    got.append(reinterpret_cast<char*>(buf), line.receive(buf, std::min(sizeof buf, n - got.size())));
    return got.size() == n;
  });
  return got;
}

struct HeldBack {
  LoopbackListener server{true};
  Recorder rec;
  std::unique_ptr<host::Line> owner;
  host::FdLine* line = nullptr;
  int far = -1;

  // Connected, with RTS low and the reader no longer reading.
  HeldBack() {
    owner = connect(rec, server.port);
    if (!owner) return;
    line = static_cast<host::FdLine*>(owner.get());
    far = server.accept_one();
    EXPECT_TRUE(linetest::wait_for([&] { return line->reader_waits_for_input(); }));
    line->set_modem_lines(true, false);
    EXPECT_TRUE(linetest::wait_for([&] { return !line->reader_waits_for_input(); }));
  }
};

TEST(TcpLine, RtsLowLeavesTheBytesWithTheKernelWhileTheFarEndIsThere) {
  HeldBack h;
  ASSERT_TRUE(h.line && h.far >= 0);
  ASSERT_TRUE(linetest::write_fd(h.far, "held back"));
  EXPECT_EQ(linetest::receive_n(*h.line, 1, 200), "");
  EXPECT_EQ(kernel_unread(h.far), 9);
  h.line->set_modem_lines(true, true);
  EXPECT_EQ(linetest::receive_n(*h.line, 9), "held back");
  ::close(h.far);
  ASSERT_TRUE(linetest::wait_for([&] { return h.rec.hangups.load() > 0; }));
}

// Once the far end has closed it sends nothing more, so it is held back
// no longer: everything is taken from the kernel at once (a reset would
// drop it there), and the line goes down only after the program has
// received the last byte.
TEST(TcpLine, AFarEndThatClosesWhileHeldBackGoesDownAfterItsLastByte) {
  HeldBack h;
  ASSERT_TRUE(h.line && h.far >= 0);
  std::string data;
  for (int i = 0; data.size() < 48 * 1024; ++i) data += std::to_string(i) + "\r\n";
  ASSERT_TRUE(linetest::write_fd(h.far, data));
  ::shutdown(h.far, SHUT_WR);
  ASSERT_TRUE(linetest::wait_for([&] { return h.line->ended(); }));
  EXPECT_EQ(kernel_unread(h.far), 0);
  EXPECT_FALSE(h.line->readable());  // still held
  EXPECT_FALSE(h.line->down());
  EXPECT_EQ(h.rec.hangups.load(), 0);

  h.line->set_modem_lines(true, true);
  EXPECT_TRUE(receive_exactly(*h.line, data.size() - 1) == data.substr(0, data.size() - 1));
  EXPECT_FALSE(h.line->down());
  EXPECT_EQ(h.rec.hangups.load(), 0);
  EXPECT_EQ(receive_exactly(*h.line, 1), "\n");
  EXPECT_TRUE(h.line->down());
  EXPECT_EQ(h.rec.hangups.load(), 1);
  EXPECT_EQ(h.rec.reason(), "the far end closed the connection to " + h.server.where());
  ::close(h.far);
}

TEST(TcpLine, ARefusedConnectionSaysWhatToCheck) {
  LoopbackListener closed(false);  // bound, not listening: connections are refused
  ASSERT_NE(closed.port, 0);
  Recorder rec;
  host::LineResult r = host::TcpLine::open("127.0.0.1", closed.port, rec.callbacks());
  ASSERT_TRUE(std::holds_alternative<host::LineError>(r));
  EXPECT_EQ(std::get<host::LineError>(r).text,
            "cannot connect to 127.0.0.1:" + std::to_string(closed.port) +
                ": Connection refused (is the BBS running and listening on that port?)");
}

}  // namespace
