// The machine's per-byte serial paths, by hand:
//   build-rel/serial_path_bench [--benchmark_filter=Receive]
//
// Receive: bytes from the line through the UART, the 8259 and com_isr into
// the program's ring, and out again through yapp_wait_byte (com_getc), as
// a YAPP receive takes them. Send: com_putc per byte, as a YAPP send gives
// them. Each runs against a line in memory (the machine's own cost) and
// against a real pty line of the host with a thread of this process at the
// far end (the machine, the host line's queues and the kernel).
// CaptureFlood runs the main loop's receive step (rx_display: screen,
// history, capture file) for a flood of every byte value with capture on.
// YappReceive and YappSend run the whole commands (F2, F3) for a file of
// 1 MB against a line in memory that plays the far end: the machine and
// the program together, file and screen included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/keyboard.h"
#include "host/host_system.h"
#include "host/line.h"
#include "host/line_open.h"
#include "pc/machine.h"
#include "screen/scrollback.h"
#include "screen/window.h"
#include "screen/rx_display.h"
#include "serial/com.h"
#include "transfer/capture.h"
#include "yapp/yapp.h"
#include "yapp/yapp_packets.h"

namespace {

constexpr size_t BYTES_PER_ITERATION = 1024 * 1024;

// A line in memory that always has bytes for the program while RTS is up
// (unless it is only a sink), and takes whatever it sends.
// What the benchmark lines share: endless room to send, no modem lines,
// and RTS kept so that they hold back as a real line does.
class BenchLine : public pc::ByteLine {
 public:
  size_t tx_room() override { return 1 << 16; }
  void flush() override {}
  void set_speed(uint32_t) override {}
  void set_modem_lines(bool, bool rts) override { rts_ = rts; }
  std::optional<bool> cts() override { return std::nullopt; }

 protected:
  bool rts_ = false;
};

class EndlessLine : public BenchLine {
 public:
  explicit EndlessLine(bool sends) : sends_(sends) {
    for (size_t i = 0; i < sizeof pattern_; ++i) pattern_[i] = static_cast<uint8_t>(i);
  }

  // A copy, as a host line's queue gives them, so that the bench measures
  // the machine rather than its own far end.
  size_t receive(uint8_t* buf, size_t max) override {
    if (!rts_ || !sends_) return 0;
    const size_t n = std::min(max, sizeof pattern_);
    std::memcpy(buf, pattern_, n);
    return n;
  }
  bool readable() override { return rts_ && sends_; }
  size_t send(const uint8_t* data, size_t n) override {
    for (size_t i = 0; i < n; ++i) sum_ += data[i];
    return n;
  }

  uint64_t sum() const { return sum_; }

 private:
  const bool sends_;
  uint8_t pattern_[256];
  uint64_t sum_ = 0;
};

class OneLine : public pc::LineProvider {
 public:
  explicit OneLine(pc::ByteLine* line) : line_(line) {}
  pc::ByteLine* line_for_port(uint16_t) override { return line_; }

 private:
  pc::ByteLine* line_;
};

// Types what it is given (plain characters and CR), then nothing more.
class TypedKeys : public pc::KeySource {
 public:
  void type(const std::string& text) { text_.insert(text_.end(), text.begin(), text.end()); }
  bool next(pc::KeyEvent& key) override {
    if (text_.empty()) return false;
    const char c = text_.front();
    text_.pop_front();
    key = pc::KeyEvent{};
    key.scan = c == '\r' ? 0x1C : 0x10;
    key.ch = static_cast<uint8_t>(c);
    return true;
  }
  bool ended() override { return false; }

 private:
  std::deque<char> text_;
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
    config_reset();
    com_reset();
    kbd_reset();
    win_reset();
    scrollback_reset();
    config = ConfigRecord{9600, 0x3F8, 4, 0, 7, 0};
    com_open();
    kbd_read();  // the test for an enhanced keyboard, as the main loop does first
  }
  ~Bench() { com_restore_interrupt(); }

  OneLine provider;
  TypedKeys keys;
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

void BM_CaptureFlood(benchmark::State& state) {
  EndlessLine line(true);
  Bench b(&line);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kavot-capture-bench";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "flood.cap";
  video_seg = b.machine.video_segment();
  capture_file = pc_fopen(file.c_str(), "wb");
  if (capture_file == nullptr) throw std::runtime_error("cannot create the capture file");
  for (auto _ : state) {
    for (size_t i = 0; i < BYTES_PER_ITERATION;) {
      if (rx_display() >= 0)
        ++i;
      else
        b.machine.interrupt_window();
    }
  }
  pc_fclose(capture_file);
  capture_reset();
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES_PER_ITERATION));
}
BENCHMARK(BM_CaptureFlood);

// The far end of a YAPP transfer in memory: it says all it has to say at
// once, held back only by RTS, and takes what the program sends.
class ScriptLine : public BenchLine {
 public:
  explicit ScriptLine(const std::string& script) : script_(script) {}
  size_t receive(uint8_t* buf, size_t max) override {
    if (!rts_) return 0;
    size_t n = std::min(max, script_.size() - at_);
    std::memcpy(buf, script_.data() + at_, n);
    at_ += n;
    return n;
  }
  bool readable() override { return rts_ && at_ < script_.size(); }
  size_t send(const uint8_t*, size_t n) override {
    sent_ += n;
    return n;
  }
  size_t sent() const { return sent_; }

 private:
  const std::string script_;
  size_t at_ = 0;
  size_t sent_ = 0;
};

constexpr size_t YAPP_FILE_BYTES = 1000 * 1000;

std::string random_bytes(size_t n) {
  std::mt19937 rng(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Works in a directory of its own, as the program writes files where it runs.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/kavot-bench-XXXXXX";
    if (!::mkdtemp(name)) throw std::runtime_error("no scratch directory");
    dir_ = name;
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(saved_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_, saved_;
};

void BM_YappReceive(benchmark::State& state) {
  ScratchDir dir;
  const std::string data = random_bytes(YAPP_FILE_BYTES);
  std::string script = "\x05\x01";  // ENQ: a file is offered
  const std::string fields = std::string("bench.bin") + '\0' + std::to_string(data.size()) + '\0';
  script += '\x01';
  script += static_cast<char>(fields.size());
  script += fields;
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    script += '\x02';
    script += static_cast<char>(n);
    script.append(data, i, n);
  }
  script += "\x03\x01\x04\x01";  // end of file, end of transfer
  for (auto _ : state) {
    state.PauseTiming();
    {
      ScriptLine line(script);
      Bench b(&line);
      b.keys.type("in.bin\r");
      state.ResumeTiming();
      yapp_receive();
      state.PauseTiming();
      if (std::filesystem::file_size("in.bin") != data.size()) throw std::runtime_error("file differs");
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_YappReceive)->Unit(benchmark::kMillisecond);

void BM_YappSend(benchmark::State& state) {
  ScratchDir dir;
  const std::string data = random_bytes(YAPP_FILE_BYTES);
  if (FILE* f = std::fopen("out.bin", "wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  // Every answer at once; the sender reads each when it waits for it.
  const std::string answers = "\x06\x01\x06\x02\x06\x03\x06\x04";
  const size_t packets = (data.size() + 254) / 255;
  for (auto _ : state) {
    state.PauseTiming();
    {
      ScriptLine line(answers);
      Bench b(&line);
      b.keys.type("out.bin\r");
      state.ResumeTiming();
      yapp_send();
      b.machine.hand_off_output();  // the last block, as the next flush would
      state.PauseTiming();
      if (line.sent() < data.size() + 2 * packets) throw std::runtime_error("not all sent");
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_YappSend)->Unit(benchmark::kMillisecond);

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
