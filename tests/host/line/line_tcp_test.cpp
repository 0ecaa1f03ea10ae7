// The TCP line against a listening socket on the loopback address.
#include <gtest/gtest.h>

#include <unistd.h>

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

TEST(TcpLine, RtsLowLeavesTheBytesWithTheKernel) {
  LoopbackListener server(true);
  Recorder rec;
  host::LineResult r = host::TcpLine::open("127.0.0.1", server.port, rec.callbacks());
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::Line>>(r));
  auto& line = static_cast<host::FdLine&>(*std::get<std::unique_ptr<host::Line>>(r));
  int far = server.accept_one();
  ASSERT_GE(far, 0);
  ASSERT_TRUE(linetest::wait_for([&] { return line.reader_waits_for_input(); }));
  line.set_modem_lines(true, false);
  ASSERT_TRUE(linetest::wait_for([&] { return !line.reader_waits_for_input(); }));

  ASSERT_TRUE(linetest::write_fd(far, "held back"));
  ::close(far);
  // Neither the bytes nor the close are taken while RTS is low.
  EXPECT_EQ(linetest::receive_n(line, 1, 100), "");
  EXPECT_EQ(rec.hangups.load(), 0);
  line.set_modem_lines(true, true);
  EXPECT_EQ(linetest::receive_n(line, 9), "held back");
  ASSERT_TRUE(linetest::wait_for([&] { return rec.hangups.load() > 0; }));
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
