// What the serial driver's per-byte steps cost on a machine that models
// nothing: the same shape as com_isr, com_getc and com_putc (one interrupt
// and five machine calls per received byte, two per sent byte, each call a
// window with a count-down and a request test), but no UART, no 8259 and
// no host line behind the ports. Set against serial_path_bench's
// ReceiveMemoryLine and SendMemoryLine, this is the part of their cost
// that the real machine's devices add.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr uint16_t RING_SIZE = 16000;
constexpr uint16_t BASE = 0x3F8;
constexpr size_t BYTES_PER_ITERATION = 1024 * 1024;

struct Ring {
  uint8_t storage[RING_SIZE];
  uint16_t write_pos, read_pos, free_count;
};

struct TrivialMachine {
  int budget = 4096;
  bool interrupts_enabled = true;
  uint8_t irr = 0, isr = 0;
  uint8_t rbr = 0, next = 0;
  bool data_ready = true;
  uint8_t sent[65536];
  uint32_t sent_len = 0;
  uint64_t sum = 0;
};

Ring ring = {{}, 0, 0, RING_SIZE};
TrivialMachine* machine = nullptr;
bool rts_dropped = false;

void floor_isr();

[[gnu::noinline]] void slow_window() { machine->budget = 4096; }

[[gnu::noinline]] void deliver() {
  TrivialMachine& m = *machine;
  for (int n = 0; n < 1024 && m.interrupts_enabled && (m.irr & ~m.isr); ++n) {
    m.irr = 0;
    m.isr = 0x10;
    m.interrupts_enabled = false;
    floor_isr();
    m.interrupts_enabled = true;
  }
}

[[gnu::always_inline]] inline void window() {
  TrivialMachine& m = *machine;
  if (!m.interrupts_enabled) return;
  if (--m.budget <= 0) slow_window();
  if (m.irr & ~m.isr) deliver();
}

[[gnu::noinline]] void drain_sent() {
  TrivialMachine& m = *machine;
  for (uint32_t i = 0; i < m.sent_len; i += 64) m.sum += m.sent[i];
  m.sent_len = 0;
}

inline uint8_t floor_inb(uint16_t port) {
  window();
  TrivialMachine& m = *machine;
  switch (port & 7) {
    case 0: {  // RBR: the next byte follows at once, a new edge
      const uint8_t v = m.rbr;
      m.rbr = m.next++;
      m.irr |= 0x10;
      return v;
    }
    case 2:
      return m.data_ready ? 0x04 : 0x01;
    case 5:
      return 0x60;
    default:
      return 0xFF;
  }
}

inline void floor_outb(uint16_t port, uint8_t value) {
  window();
  TrivialMachine& m = *machine;
  if (port == 0x20) {
    m.isr = 0;
  } else if ((port & 7) == 0) {
    m.sent[m.sent_len++] = value;
    if (m.sent_len == sizeof m.sent) drain_sent();
  }
}

[[gnu::noinline]] void floor_isr() {
  if ((floor_inb(BASE + 2) & 0x06) == 0x04) {
    const uint8_t byte = floor_inb(BASE);
    if (ring.free_count != 0) {
      ring.storage[ring.write_pos] = byte;
      uint16_t next = static_cast<uint16_t>(ring.write_pos + 1);
      if (next >= RING_SIZE) next = 0;
      ring.write_pos = next;
      --ring.free_count;
    }
    if (!rts_dropped && ring.free_count < 1024) {
      floor_outb(BASE + 4, 0x09);
      rts_dropped = true;
      machine->data_ready = false;
    }
  }
  floor_outb(0x20, 0x20);
}

[[gnu::noinline]] int16_t floor_getc() {
  if (ring.free_count == RING_SIZE) return -1;
  machine->interrupts_enabled = false;
  const uint8_t byte = ring.storage[ring.read_pos];
  uint16_t next = static_cast<uint16_t>(ring.read_pos + 1);
  if (next >= RING_SIZE) next = 0;
  ring.read_pos = next;
  ++ring.free_count;
  if (rts_dropped && ring.free_count >= 8000) {
    floor_outb(BASE + 4, 0x0B);
    rts_dropped = false;
    machine->data_ready = true;
    machine->irr |= 0x10;
  }
  machine->interrupts_enabled = true;
  window();
  return byte;
}

[[gnu::noinline]] void floor_putc(uint16_t value) {
  while ((floor_inb(BASE + 5) & 0x20) == 0) {
  }
  floor_outb(BASE, static_cast<uint8_t>(value & 0xFF));
}

void BM_ReceiveFloor(benchmark::State& state) {
  auto m = std::make_unique<TrivialMachine>();
  machine = m.get();
  m->irr = 0x10;
  ring = Ring{{}, 0, 0, RING_SIZE};
  rts_dropped = false;
  uint64_t sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < BYTES_PER_ITERATION; ++i) {
      int16_t c;
      while ((c = floor_getc()) < 0) window();
      sum += static_cast<uint64_t>(c);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES_PER_ITERATION));
}
BENCHMARK(BM_ReceiveFloor);

void BM_SendFloor(benchmark::State& state) {
  auto m = std::make_unique<TrivialMachine>();
  machine = m.get();
  for (auto _ : state) {
    for (size_t i = 0; i < BYTES_PER_ITERATION; ++i) floor_putc(static_cast<uint8_t>(i));
  }
  benchmark::DoNotOptimize(m->sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES_PER_ITERATION));
}
BENCHMARK(BM_SendFloor);

}  // namespace

BENCHMARK_MAIN();
