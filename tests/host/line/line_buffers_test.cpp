// The transmit buffer's flush policy and the rings under both buffers,
// with a writer that records every system call it stands for.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/line/line_rx_queue.h"
#include "host/line/tx_buffer.h"

namespace {

using host::TxBuffer;

// Stands in for writev: takes at most `accept` bytes per call (then says
// EAGAIN), or fails with `fail_errno`.
struct FakeKernel {
  std::string written;
  std::vector<int> pieces_per_call;
  size_t accept = SIZE_MAX;
  int fail_errno = 0;

  TxBuffer::Writer writer() {
    return [this](const iovec* runs, int count) -> ssize_t {
      pieces_per_call.push_back(count);
      if (fail_errno != 0) {
        errno = fail_errno;
        return -1;
      }
      if (accept == 0) {
        errno = EAGAIN;
        return -1;
      }
      size_t took = 0;
      for (int i = 0; i < count && accept > 0; ++i) {
        size_t n = std::min(runs[i].iov_len, accept);
        written.append(static_cast<const char*>(runs[i].iov_base), n);
        accept -= n;
        took += n;
      }
      return static_cast<ssize_t>(took);
    };
  }
};

void push(TxBuffer& tx, const std::string& s) {
  ASSERT_EQ(tx.push(reinterpret_cast<const uint8_t*>(s.data()), s.size()), s.size());
}

TEST(TxBuffer, ManyBytesQueuedOneByOneGoOutInOneWrite) {
  TxBuffer tx;
  FakeKernel kernel;
  std::string text;
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  for (char c : text) push(tx, std::string(1, c));
  EXPECT_TRUE(kernel.pieces_per_call.empty());

  TxBuffer::FlushResult r = tx.flush(kernel.writer());
  EXPECT_EQ(r.outcome, TxBuffer::Outcome::done);
  EXPECT_EQ(kernel.written, text);
  EXPECT_EQ(kernel.pieces_per_call.size(), 1u);
  EXPECT_EQ(tx.pending(), 0u);
  EXPECT_EQ(tx.room(), tx.capacity());

  tx.flush(kernel.writer());  // nothing queued: no call at all
  EXPECT_EQ(kernel.pieces_per_call.size(), 1u);
}

TEST(TxBuffer, WhatTheKernelRefusesStaysQueuedInOrder) {
  TxBuffer tx(16);
  FakeKernel kernel;
  push(tx, "0123456789");
  kernel.accept = 4;
  TxBuffer::FlushResult r = tx.flush(kernel.writer());
  EXPECT_EQ(r.outcome, TxBuffer::Outcome::blocked);
  EXPECT_TRUE(r.became_blocked);
  EXPECT_TRUE(tx.blocked());
  EXPECT_EQ(kernel.written, "0123");
  EXPECT_EQ(tx.room(), 16u - 6u);

  // More arrives meanwhile and wraps around the end of the ring.
  push(tx, "abcdefghij");
  EXPECT_EQ(tx.room(), 0u);
  EXPECT_EQ(tx.push(reinterpret_cast<const uint8_t*>("X"), 1), 0u);

  r = tx.flush(kernel.writer());  // still refused: not newly blocked
  EXPECT_EQ(r.outcome, TxBuffer::Outcome::blocked);
  EXPECT_FALSE(r.became_blocked);

  kernel.accept = SIZE_MAX;
  size_t calls = kernel.pieces_per_call.size();
  r = tx.flush(kernel.writer());
  EXPECT_EQ(r.outcome, TxBuffer::Outcome::done);
  EXPECT_FALSE(tx.blocked());
  EXPECT_EQ(kernel.written, "0123456789abcdefghij");
  // Both runs of the wrapped ring went in a single writev.
  ASSERT_EQ(kernel.pieces_per_call.size(), calls + 1);
  EXPECT_EQ(kernel.pieces_per_call.back(), 2);
}

TEST(TxBuffer, AFailedWriteReportsTheErrorAndKeepsTheBytes) {
  TxBuffer tx;
  FakeKernel kernel;
  push(tx, "hello");
  kernel.fail_errno = EPIPE;
  TxBuffer::FlushResult r = tx.flush(kernel.writer());
  EXPECT_EQ(r.outcome, TxBuffer::Outcome::failed);
  EXPECT_EQ(r.error, EPIPE);
  EXPECT_EQ(tx.pending(), 5u);
  EXPECT_FALSE(tx.blocked());
}

TEST(RxQueue, KeepsOrderAcrossTheWrapAndTakesOnlyWhatFits) {
  host::RxQueue q(8);
  const uint8_t in[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(q.push(in, 6), 6u);
  uint8_t out[16];
  EXPECT_EQ(q.pop(out, 4), 4u);
  EXPECT_EQ(q.push(in, 6), 6u);  // wraps
  EXPECT_EQ(q.push(in, 6), 0u);  // full: nothing taken, nothing lost
  EXPECT_EQ(q.size(), 8u);
  EXPECT_EQ(q.room(), 0u);
  ASSERT_EQ(q.pop(out, sizeof out), 8u);
  const uint8_t expected[] = {5, 6, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(expected, expected + 8));
  EXPECT_EQ(q.pop(out, sizeof out), 0u);
}

// Growing keeps the order of what a wrapped queue held.
TEST(RxQueue, PushAllGrowsAWrappedQueueInOrder) {
  host::RxQueue q(8);
  const uint8_t in[] = {1, 2, 3, 4, 5, 6};
  q.push(in, 6);
  uint8_t out[32];
  q.pop(out, 4);
  q.push(in, 6);  // 5 6 | 1 2 3 4 5 6, wrapped
  q.push_all(in, 6);
  EXPECT_EQ(q.size(), 14u);
  EXPECT_GE(q.capacity(), 14u);
  ASSERT_EQ(q.pop(out, sizeof out), 14u);
  const uint8_t expected[] = {5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 14), std::vector<uint8_t>(expected, expected + 14));
}

}  // namespace
