// The machine's per-byte serial paths, by hand:
//   build-rel/serial_path_bench [--benchmark_filter=Receive]
//
// Receive: bytes from the line through the UART, the 8259 and com_isr into
// the program's ring, and out again through yapp_wait_byte (com_getc), as
// a YAPP receive takes them. Send: com_putc per byte, as a YAPP send gives
// them. Each runs against a line in memory (the machine's own cost) and
// against a real pty line of the host with a thread of this process at the
// far end (the machine, the host line's queues and the kernel).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/config.h"
#include "host/host_system.h"
#include "host/line.h"
#include "host/line_open.h"
#include "pc/machine.h"
#include "serial/com.h"
#include "yapp/yapp_packets.h"

namespace {

constexpr size_t BYTES_PER_ITERATION = 1024 * 1024;

// A line in memory that always has bytes for the program while RTS is up
// (unless it is only a sink), and takes whatever it sends.
class EndlessLine : public pc::ByteLine {
 public:
  explicit EndlessLine(bool sends) : sends_(sends) {}

  size_t receive(uint8_t* buf, size_t max) override {
    if (!rts_ || !sends_) return 0;
    for (size_t i = 0; i < max; ++i) buf[i] = next_++;
    return max;
  }
  bool readable() override { return rts_ && sends_; }
  size_t send(const uint8_t* data, size_t n) override {
    for (size_t i = 0; i < n; ++i) sum_ += data[i];
    return n;
  }
  size_t tx_room() override { return 1 << 16; }
  void flush() override {}
  void set_speed(uint32_t) override {}
  void set_modem_lines(bool, bool rts) override { rts_ = rts; }
  std::optional<bool> cts() override { return std::nullopt; }

  uint64_t sum() const { return sum_; }

 private:
  const bool sends_;
  bool rts_ = false;
  uint8_t next_ = 0;
  uint64_t sum_ = 0;
};

class OneLine : public pc::LineProvider {
 public:
  explicit OneLine(pc::ByteLine* line) : line_(line) {}
  pc::ByteLine* line_for_port(uint16_t) override { return line_; }

 private:
  pc::ByteLine* line_;
};

class NoKeys : public pc::KeySource {
 public:
  bool next(pc::KeyEvent&) override { return false; }
  bool ended() override { return false; }
};

class NoDisplay : public pc::Display {
 public:
  void present(const uint8_t*, int, int) override {}
  void bell() override {}
};

// A machine with the program's UART driver open on `line`.
struct Bench {
  explicit Bench(pc::ByteLine* line)
      : provider(line), machine(pc::MachineConfig{}, provider, keys, display, system) {
    com_reset();
    config = ConfigRecord{9600, 0x3F8, 4, 0, 7, 0};
    com_open();
  }
  ~Bench() { com_restore_interrupt(); }

  OneLine provider;
  NoKeys keys;
  NoDisplay display;
  host::LinuxSystem system;
  pc::Machine machine;
};

void receive_through_ring(benchmark::State& state, Bench& b) {
  uint64_t sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < BYTES_PER_ITERATION; ++i) {
      const int16_t c = yapp_wait_byte();
      if (c < 0) throw std::runtime_error("a key came");
      sum += static_cast<uint16_t>(c);
    }
  }
  benchmark::DoNotOptimize(sum);
  b.machine.idle();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES_PER_ITERATION));
}

void send_through_uart(benchmark::State& state) {
  for (auto _ : state) {
    for (size_t i = 0; i < BYTES_PER_ITERATION; ++i) com_putc(static_cast<uint8_t>(i));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES_PER_ITERATION));
}

void BM_ReceiveMemoryLine(benchmark::State& state) {
  EndlessLine line(true);
  Bench b(&line);
  receive_through_ring(state, b);
}
BENCHMARK(BM_ReceiveMemoryLine);

void BM_SendMemoryLine(benchmark::State& state) {
  EndlessLine line(false);
  Bench b(&line);
  send_through_uart(state);
  b.machine.idle();
  benchmark::DoNotOptimize(line.sum());
}
BENCHMARK(BM_SendMemoryLine);

// A pty line of the host, its slave side opened by a thread of this
// process that plays the far end.
class PtyFarEnd {
 public:
  PtyFarEnd() {
    host::LineSpec spec;
    spec.kind = host::LineSpec::Kind::pty;
    host::LineCallbacks cb;
    cb.wake = [this] {
      if (pc::Machine* m = machine_.load()) m->notify();
      if (host::LinuxSystem* s = system_.load()) s->wake();
    };
    host::LineResult r = host::open_line(spec, cb);
    if (!std::holds_alternative<std::unique_ptr<host::Line>>(r))
      throw std::runtime_error("no pty line");
    line_ = std::move(std::get<std::unique_ptr<host::Line>>(r));
    slave_ = ::open(line_->name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0) throw std::runtime_error("cannot open the pty's slave");
  }
  ~PtyFarEnd() {
    stop_.store(true);
    if (worker_.joinable()) worker_.join();
    line_.reset();
    ::close(slave_);
  }

  pc::ByteLine* line() { return line_.get(); }
  void attach(Bench& b) {
    system_.store(&b.system);
    machine_.store(&b.machine);
  }
  void detach() {
    machine_.store(nullptr);
    system_.store(nullptr);
  }

  // The far end sends without end.
  void start_sending() {
    worker_ = std::thread([this] {
      std::vector<uint8_t> block(16 * 1024);
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
      while (!stop_.load()) {
        pollfd p = {slave_, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        [[maybe_unused]] ssize_t n = ::write(slave_, block.data(), block.size());
      }
    });
  }
  // The far end reads everything.
  void start_reading() {
    worker_ = std::thread([this] {
      std::vector<uint8_t> block(64 * 1024);
      while (!stop_.load()) {
        pollfd p = {slave_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        [[maybe_unused]] ssize_t n = ::read(slave_, block.data(), block.size());
      }
    });
  }

 private:
  std::unique_ptr<host::Line> line_;
  int slave_ = -1;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<pc::Machine*> machine_{nullptr};
  std::atomic<host::LinuxSystem*> system_{nullptr};
};

void BM_ReceivePtyLine(benchmark::State& state) {
  PtyFarEnd far;
  {
    Bench b(far.line());
    far.attach(b);
    far.start_sending();
    receive_through_ring(state, b);
    far.detach();
  }
}
BENCHMARK(BM_ReceivePtyLine)->UseRealTime();

void BM_SendPtyLine(benchmark::State& state) {
  PtyFarEnd far;
  {
    Bench b(far.line());
    far.attach(b);
    far.start_reading();
    send_through_uart(state);
    b.machine.idle();
    far.detach();
  }
}
BENCHMARK(BM_SendPtyLine)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
