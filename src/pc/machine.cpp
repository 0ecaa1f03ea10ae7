#include "pc/machine.h"

#include <algorithm>
#include <cstring>

#include "pc/machine_impl.h"

namespace pc {

namespace {
Machine* current_machine = nullptr;

struct UartSlot {
  uint16_t base;
  int irq;
};
constexpr UartSlot UART_SLOTS[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
constexpr bool slots_fit_the_uart_table() {
  for (const UartSlot& s : UART_SLOTS)
    if (s.base % 8 != 0 || s.base >= Machine::Impl::UART_PORT_END) return false;
  return true;
}
static_assert(slots_fit_the_uart_table());

// What the stand-in machine is built on: nothing.
struct NoLines final : LineProvider {
  ByteLine* line_for_port(uint16_t) override { return nullptr; }
};
struct NoKeys final : KeySource {
  bool next(KeyEvent&) override { return false; }
  bool ended() override { return true; }
};
struct NoDisplay final : Display {
  void present(const uint8_t*, int, int) override {}
  void bell() override {}
};
struct NoSystem final : HostSystem {
  int64_t now_seconds() override { return 0; }
  PcDateTime local_time(int64_t) override { return {}; }
  int64_t monotonic_ms() override { return 0; }
  void wait_event(int) override {}
  const char* getenv(const char*) override { return nullptr; }
  int run_program(const char*) override { return -1; }
  int commit_file(std::FILE*) override { return 0; }
};
NoLines no_lines;
NoKeys no_keys;
NoDisplay no_display;
NoSystem no_system;
MachineConfig no_machine_config() {
  MachineConfig c;
  c.far_memory_bytes = 0;
  c.heap_bytes = 0;
  return c;
}
}  // namespace

Machine::Impl no_machine(no_machine_config(), no_lines, no_keys, no_display, no_system);

Machine::Impl::Impl(const MachineConfig& cfg, LineProvider& l, KeySource& k, Display& d, HostSystem& s)
    : config(cfg),
      lines(l),
      keys(k),
      display(d),
      system(s),
      memory(cfg.mono),
      keyboard(k, memory, pic),
      far_memory(cfg.far_memory_bytes, 16),
      heap(cfg.heap_bytes, 1) {
  for (size_t i = 0; i < uarts.size(); ++i) {
    uarts[i] = std::make_unique<Uart8250>(UART_SLOTS[i].base, UART_SLOTS[i].irq,
                                          static_cast<uint8_t>(1u << i), lines, system, pic, hot_uart);
    uart_by_block[UART_SLOTS[i].base >> 3] = uarts[i].get();
  }
  started_ms = system.monotonic_ms();
  if (this == &no_machine) attention.notify();
  for (int irq = 0; irq < 8; ++irq) vectors[Pic8259::VECTOR_BASE + irq] = default_irq_isr;
  vectors[Pic8259::VECTOR_BASE + KeyboardCtrl::IRQ] = bios_keyboard_isr;
}

// A window whose count ran out: the periodic duties are due, the host has
// news, or a request waits (or several of these).
void Machine::Impl::attend() {
  if (this == &no_machine) [[unlikely]] {
    attention.notify();  // and so every window after this one
    interrupts_enabled = true;
    throw std::logic_error("pc_* call without a machine");
  }
  if (attention.settle() <= 0 || news.load(std::memory_order_relaxed)) slow_window();
  if (pic.may_have_request()) deliver();
}

void Machine::Impl::slow_window() {
  news.store(false, std::memory_order_relaxed);
  attention.restart(SLOW_WINDOW_EVERY);
  check_stop();
  poll_devices();
  periodic_duties();
}

void Machine::Impl::full_window() {
  news.store(false, std::memory_order_relaxed);
  check_stop();
  poll_devices();
  if (interrupts_enabled && pic.has_request()) deliver();
}

void Machine::Impl::check_stop() {
  if (!stop_requested.exchange(false)) return;
  end_now(stop_status.load());
}

void Machine::Impl::end_now(int status) {
  files.close_all();
  for (auto& u : uarts) u->shut_down();
  flush_lines();
  throw ProgramExit{status};
}

bool Machine::Impl::input_waits() {
  for (auto& u : uarts)
    if (u->in_use() && u->input_waits()) return true;
  return false;
}

// The program idles only when it found nothing to do. After a byte was
// delivered since its previous idle call, it may not have looked yet;
// with none, its loop found its ring empty and nothing has come since.
void Machine::Impl::program_idle() {
  if (stop_after_input.load(std::memory_order_acquire) && !serial_delivered && !input_waits())
    end_now(stop_after_input_status.load());
  serial_delivered = false;
  idle();
}

void Machine::Impl::poll_devices() {
  for (auto& u : uarts) u->poll();
  keyboard.poll();
}

void Machine::Impl::periodic_duties() {
  const int64_t now = system.monotonic_ms();
  bool unflushed = false;
  for (auto& u : uarts) unflushed = unflushed || u->tx_unflushed();
  if (!unflushed) {
    tx_waiting_since_ms = -1;
  } else if (keyboard.keys_handled() != keys_at_flush) {
    // What the user typed goes out at once: the hold gathers bulk output
    // (an upload, a transfer), not a keystroke's answer.
    flush_lines();
  } else if (tx_waiting_since_ms < 0) {
    tx_waiting_since_ms = now;
  } else if (now - tx_waiting_since_ms >= TX_HOLD_MS) {
    flush_lines();
  }
  if (now - last_present_ms >= BUSY_FRAME_MS && frame_changed()) present(now);
  clock_duties(now);
}

void Machine::Impl::clock_duties(int64_t now_ms) {
  if (clock_due_ms <= now_ms) clock_due_ms = NO_DEADLINE;
  // Written files reach the disk soon after the line goes quiet.
  const int files_ms = files.service(now_ms);
  if (files_ms >= 0) wake_by(now_ms + files_ms);
  // The timer tick count a BIOS keeps, 1193182 / 65536 a second, here from
  // the machine's start; a count the program reads between two duties is
  // a tick or so behind, as one read with interrupts off would be.
  constexpr int64_t TICKS_PER_DAY = 0x1800B0;
  const int64_t ticks = (now_ms - started_ms) * 1193182 / 65536000 % TICKS_PER_DAY;
  memory.set_bda_word(bda::TIMER_TICKS, static_cast<uint16_t>(ticks & 0xFFFF));
  memory.set_bda_word(bda::TIMER_TICKS + 2, static_cast<uint16_t>(ticks >> 16));
}

int Machine::Impl::idle_timeout_ms(int64_t now_ms, bool frame_waiting) {
  int64_t due = clock_due_ms;
  if (frame_waiting) due = std::min(due, last_present_ms + IDLE_FRAME_GAP_MS);
  for (auto& u : uarts) {
    const int ms = u->wake_within_ms();
    if (ms >= 0) due = std::min(due, now_ms + ms);
  }
  if (due == NO_DEADLINE) return -1;
  return static_cast<int>(std::clamp<int64_t>(due - now_ms, 0, INT32_MAX));
}

void Machine::Impl::deliver() {
  int n = 0;
  while (n < MAX_DELIVERIES_PER_WINDOW && interrupts_enabled) {
    const int irq = pic.next_request();
    if (irq < 0) break;
    if (irq == KeyboardCtrl::IRQ) {
      pic.acknowledge(irq);
      run_handler(irq);
      keyboard.key_handled();
      keyboard.poll();
      ++n;
      continue;
    }
    serial_delivered = true;
    n += run_burst(irq, MAX_DELIVERIES_PER_WINDOW - n);
  }
  attention.sync(pic.may_have_request());
}

namespace {
// The CPU clears IF on entry to a handler; IRET sets it again, also when
// the handler unwinds through a program exit.
struct HandlerEntry {
  explicit HandlerEntry(bool& flag) : flag_(flag) { flag_ = false; }
  ~HandlerEntry() { flag_ = true; }
  HandlerEntry(const HandlerEntry&) = delete;
  HandlerEntry& operator=(const HandlerEntry&) = delete;

 private:
  bool& flag_;
};
}  // namespace

void Machine::Impl::run_handler(int irq) {
  HandlerEntry entry(interrupts_enabled);
  if (const PcIsr handler = vectors[Pic8259::VECTOR_BASE + irq]) [[likely]]
    handler();
  else
    pic.write(Pic8259::COMMAND_PORT, Pic8259::NON_SPECIFIC_EOI);
}

// A received burst raises the same request again as soon as the handler
// has read a byte and sent the EOI: the run is taken here, each
// through run_handler. Returns the count delivered, at most `most`.
int Machine::Impl::run_burst(int irq, int most) {
  const auto bit = static_cast<uint8_t>(1u << irq);
  pic.acknowledge(irq);
  int n = 0;
  do run_handler(irq);
  while (++n < most && pic.take_if_next(bit));
  return n;
}

void Machine::Impl::idle() {
  // What the program wrote (a typed key's byte) goes out before anything
  // else is looked at; the flush after the window takes what a handler
  // there may have written.
  flush_lines();
  full_window();
  flush_lines();
  int64_t now = system.monotonic_ms();
  clock_duties(now);
  bool frame_waiting = frame_changed();
  if (frame_waiting && now - last_present_ms >= IDLE_FRAME_GAP_MS) {
    present(now);
    frame_waiting = false;
  }
  if (!news.load() && !(interrupts_enabled && pic.has_request())) {
    system.wait_event(idle_timeout_ms(now, frame_waiting));
    now = system.monotonic_ms();
    clock_duties(now);
  }
  full_window();
  // The idle call did all the periodic duties do; news that woke it is
  // taken, so the count starts afresh rather than run them again at once.
  if (!news.load(std::memory_order_relaxed)) attention.restart(SLOW_WINDOW_EVERY);
}

void Machine::Impl::bios_wait() {
  const bool saved = interrupts_enabled;
  interrupts_enabled = true;
  idle();
  interrupts_enabled = saved;
}

void Machine::Impl::flush_lines() {
  for (auto& u : uarts) u->flush();
  tx_waiting_since_ms = -1;
  keys_at_flush = keyboard.keys_handled();
}

bool Machine::Impl::frame_changed() {
  return repaint || memory.cursor_row() != shown_row || memory.cursor_col() != shown_col ||
         std::memcmp(shown, memory.video(), SCREEN_BYTES) != 0;
}

void Machine::Impl::present(int64_t now_ms) {
  std::memcpy(shown, memory.video(), SCREEN_BYTES);
  shown_row = memory.cursor_row();
  shown_col = memory.cursor_col();
  repaint = false;
  last_present_ms = now_ms;
  display.present(shown, std::min(shown_row, SCREEN_ROWS - 1), std::min(shown_col, SCREEN_COLUMNS - 1));
}

void Machine::Impl::finish() {
  files.close_all();
  if (frame_changed()) present(system.monotonic_ms());
  flush_lines();
}

// ---- Machine ----

Machine::Machine(const MachineConfig& config, LineProvider& lines, KeySource& keys, Display& display,
                 HostSystem& system)
    : impl_(std::make_unique<Impl>(config, lines, keys, display, system)) {
  current_machine = this;
  current_impl = impl_.get();
}

Machine::~Machine() {
  if (current_machine == this) {
    current_machine = nullptr;
    current_impl = &no_machine;
  }
}

Machine& Machine::current() {
  if (!current_machine) throw std::logic_error("no machine has been built");
  return *current_machine;
}

int Machine::run(void (*entry)()) {
  current_machine = this;
  current_impl = impl_.get();
  int status = 0;
  try {
    entry();
  } catch (const ProgramExit& e) {
    status = e.status;
  } catch (...) {
    impl_->finish();
    throw;
  }
  impl_->finish();
  return status;
}

void Machine::request_stop(int status) {
  impl_->stop_status.store(status);
  impl_->stop_requested.store(true);
  impl_->notify();
}

void Machine::request_stop_after_input(int status) {
  impl_->stop_after_input_status.store(status);
  impl_->stop_after_input.store(true, std::memory_order_release);
  impl_->notify();
}

void Machine::notify() { impl_->notify(); }

void Machine::interrupt_window() { impl_->full_window(); }

void Machine::idle() { impl_->program_idle(); }

void Machine::hand_off_output() {
  for (auto& u : impl_->uarts) u->hand_off();
}

uint16_t Machine::video_segment() const { return impl_->memory.video_segment(); }

const uint8_t* Machine::video_cells() { return impl_->memory.video(); }

int Machine::cursor_row() const { return impl_->memory.cursor_row(); }

int Machine::cursor_col() const { return impl_->memory.cursor_col(); }

uint8_t Machine::pic_mask() const { return impl_->pic.mask(); }

std::vector<PortAccess> Machine::uart_log(uint16_t port_base) const {
  Uart8250* u = impl_->uart_at(port_base);
  if (!u || u->base() != port_base) return {};
  return u->log();
}

void Machine::set_uart_log(bool on) {
  for (auto& u : impl_->uarts) u->set_logging(on);
}

void Machine::clear_uart_log() {
  for (auto& u : impl_->uarts) u->clear_log();
}

}  // namespace pc
