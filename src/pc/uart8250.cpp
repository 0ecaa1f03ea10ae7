#include "pc/uart8250.h"

#include <cstring>

#include "pc/uart8250_regs.h"

namespace pc {

using namespace uart8250;

namespace {
// The access log keeps the most recent accesses; a long run polls LSR
// millions of times.
constexpr size_t LOG_LIMIT = 1 << 16;
// How long a poll of a busy transmitter or a false CTS may wait for the
// line to change, as a bit time would.
constexpr int POLL_WAIT_MS = 1;
// How soon an idle program that polls such a state looks again: a CTS
// change on a serial device brings no wake-up.
constexpr int POLLED_WAIT_IDLE_MS = 50;
// How often a byte is offered to a line that has no room, before it is
// given up.
constexpr int SEND_TRIES = 100;
}  // namespace

Uart8250::Uart8250(uint16_t base, int irq, uint8_t pic_source, LineProvider& lines,
                   HostSystem& system, Pic8259& pic, HotUart& hot)
    : base_(base),
      irq_(irq & 7),
      irq_bit_(static_cast<uint8_t>(1u << (irq & 7))),
      pic_source_(pic_source),
      lines_(lines),
      system_(system),
      pic_(pic),
      hot_(hot) {}

Uart8250::~Uart8250() {
  if (hot_.uart == this) hot_ = HotUart{};
}

ByteLine* Uart8250::line() {
  if (!asked_) {
    asked_ = true;
    line_ = lines_.line_for_port(base_);
    refresh_msr();
    msr_delta_ = 0;
    sync_status_causes();
    update_irq();
    update_plain();
  }
  return line_;
}

uint8_t Uart8250::read_general(uint16_t offset) {
  if (!asked_) line();
  uint8_t v;
  if (offset == RBR && !(lcr_ & LCR_DLAB)) {
    v = read_rbr(false);
  } else if (offset == IIR) {
    v = read_iir();
  } else if (offset == LSR) {
    v = read_lsr();
  } else {
    v = read_other(offset);
    update_irq();
  }
  if (logging_) record(false, offset, v);
  return v;
}

void Uart8250::write_general(uint16_t offset, uint8_t value) {
  if (!asked_) line();
  if (logging_) record(true, offset, value);
  if (offset == THR && !(lcr_ & LCR_DLAB)) {
    transmit(value);
    causes_ |= IER_ETBEI;  // the byte leaves THR at once
  } else {
    write_other(offset, value);
  }
  update_irq();
  update_plain();
}

bool Uart8250::refill_chunk() {
  chunk_pos_ = 0;
  const size_t got = line_->receive(chunk_, sizeof chunk_);
  chunk_len_ = static_cast<uint32_t>(got < sizeof chunk_ ? got : sizeof chunk_);
  return chunk_len_ != 0;
}

uint8_t Uart8250::modem_inputs() {
  if (mcr_ & MCR_LOOP) {
    // Loopback: the modem control outputs feed the modem status inputs.
    uint8_t v = 0;
    if (mcr_ & MCR_RTS) v |= MSR_CTS;
    if (mcr_ & MCR_DTR) v |= MSR_DSR;
    if (mcr_ & MCR_OUT1) v |= MSR_RI;
    if (mcr_ & MCR_OUT2) v |= MSR_DCD;
    return v;
  }
  if (!line_) return 0;  // nothing attached
  // A line without modem lines (pty, socket) reads as a modem that is
  // ready and connected.
  const std::optional<bool> cts = line_->cts();
  return static_cast<uint8_t>((cts.value_or(true) ? MSR_CTS : 0) | MSR_DSR | MSR_DCD);
}

void Uart8250::refresh_msr() {
  const uint8_t now = modem_inputs();
  const uint8_t changed = static_cast<uint8_t>(now ^ msr_lines_);
  if (changed & MSR_CTS) msr_delta_ |= MSR_DCTS;
  if (changed & MSR_DSR) msr_delta_ |= MSR_DDSR;
  if ((changed & MSR_RI) && !(now & MSR_RI)) msr_delta_ |= MSR_TERI;
  if (changed & MSR_DCD) msr_delta_ |= MSR_DDCD;
  msr_lines_ = now;
  sync_status_causes();
}

void Uart8250::apply_modem_lines() {
  if (!line_) return;
  hand_off();  // bytes written before the change go out before it
  // In loopback the 8250 forces DTR and RTS inactive at its pins.
  const bool loop = mcr_ & MCR_LOOP;
  const bool dtr = !loop && (mcr_ & MCR_DTR);
  const bool rts = !loop && (mcr_ & MCR_RTS);
  const int lines = (dtr ? 1 : 0) | (rts ? 2 : 0);
  if (lines == modem_lines_sent_) return;
  modem_lines_sent_ = lines;
  line_->set_modem_lines(dtr, rts);
}

void Uart8250::apply_speed() {
  const int divisor = dll_ | (dlm_ << 8);
  if (divisor == applied_divisor_ || !line_) return;
  applied_divisor_ = divisor;
  hand_off();
  line_->set_speed(divisor == 0 ? 0 : DIVISOR_BASE_BPS / static_cast<uint32_t>(divisor));
}

void Uart8250::loop_back(uint8_t byte) {
  if (lsr_ & LSR_DR) lsr_ |= LSR_OE;
  rbr_ = byte;
  set_data_ready();
  sync_status_causes();
  update_plain();
}

void Uart8250::hand_off() {
  if (tx_len_ == 0 || !line_) return;
  const size_t taken = line_->send(tx_block_, tx_len_);
  if (taken > 0) tx_unflushed_ = true;
  if (taken >= tx_len_) {
    tx_len_ = 0;
  } else if (taken > 0) {
    std::memmove(tx_block_, tx_block_ + taken, tx_len_ - taken);
    tx_len_ -= static_cast<uint32_t>(taken);
  }
}

// A driver that waits for THRE never writes into a full block; one that
// does not gets a moment for the line to take some before its byte is
// given up.
void Uart8250::send_when_full(uint8_t byte) {
  for (int tries = 0; tries < SEND_TRIES; ++tries) {
    line_->flush();
    system_.wait_event(POLL_WAIT_MS);
    hand_off();
    if (tx_len_ < TX_BLOCK_BYTES) {
      tx_block_[tx_len_++] = byte;
      return;
    }
  }
}

// The block is full and the line's queue too: push it out and give the
// kernel a moment, as the transmitter would take a bit time.
bool Uart8250::wait_for_tx_room() {
  line_->flush();
  system_.wait_event(POLL_WAIT_MS);
  hand_off();
  if (tx_len_ == TX_BLOCK_BYTES) polled_waiting_ = true;
  return tx_len_ < TX_BLOCK_BYTES;
}

int Uart8250::wake_within_ms() {
  int ms = polled_waiting_ ? POLLED_WAIT_IDLE_MS : -1;
  polled_waiting_ = false;
  if (line_) {
    const int line_ms = line_->wake_within_ms();
    if (line_ms >= 0 && (ms < 0 || line_ms < ms)) ms = line_ms;
  }
  return ms;
}

uint8_t Uart8250::read_msr() {
  refresh_msr();
  if (line_ && !(mcr_ & MCR_LOOP) && !(msr_lines_ & MSR_CTS)) {
    system_.wait_event(POLL_WAIT_MS);
    refresh_msr();
    if (!(msr_lines_ & MSR_CTS)) polled_waiting_ = true;
  }
  const uint8_t v = static_cast<uint8_t>(msr_lines_ | msr_delta_);
  msr_delta_ = 0;
  sync_status_causes();
  return v;
}

uint8_t Uart8250::read_other(uint16_t offset) {
  const bool dlab = lcr_ & LCR_DLAB;
  switch (offset) {
    case RBR:
      return dll_;  // with DLAB set; RBR itself is read inline
    case IER:
      return dlab ? dlm_ : ier_;
    case LCR:
      return lcr_;
    case MCR:
      return mcr_;
    case MSR:
      return read_msr();
    case SCR:
      return scr_;
    default:
      return 0xFF;
  }
}

void Uart8250::write_other(uint16_t offset, uint8_t value) {
  const bool dlab = lcr_ & LCR_DLAB;
  switch (offset) {
    case THR:
      dll_ = value;  // with DLAB set; THR itself is written inline
      break;
    case IER:
      if (dlab) {
        dlm_ = value;
      } else {
        // Enabling the THRE interrupt while THR is empty raises it at once.
        if ((value & IER_ETBEI) && !(ier_ & IER_ETBEI)) causes_ |= IER_ETBEI;
        ier_ = static_cast<uint8_t>(value & IER_MASK);
        update_receiving();
        if (receiving()) load_next();
      }
      break;
    case IIR:
      break;  // read only on the 8250
    case LCR: {
      const bool closing_latch = dlab && !(value & LCR_DLAB);
      lcr_ = value;
      // The speed goes to the line once the divisor is complete, when the
      // latch is closed, not after its first byte.
      if (closing_latch) apply_speed();
      break;
    }
    case MCR:
      mcr_ = static_cast<uint8_t>(value & MCR_MASK);
      irq_gate_ = (mcr_ & (MCR_OUT2 | MCR_LOOP)) == MCR_OUT2;
      update_receiving();
      apply_modem_lines();
      refresh_msr();
      if (receiving()) load_next();
      break;
    case LSR:
    case MSR:
      break;  // factory test use only
    case SCR:
      scr_ = value;
      break;
  }
}

void Uart8250::flush() {
  if (!line_ || !tx_unflushed()) return;
  hand_off();
  line_->flush();
  // What the line could not take yet (tx_len_) keeps the machine coming back.
  tx_unflushed_ = false;
}

void Uart8250::shut_down() {
  if (!asked_) return;
  if (logging_) {
    record(true, IER, 0);
    record(true, MCR, 0);
  }
  ier_ = 0;
  mcr_ = 0;
  irq_gate_ = false;
  update_receiving();
  update_plain();
  apply_modem_lines();
  update_irq();
}

void Uart8250::record(bool write, uint16_t offset, uint8_t value) {
  if (log_.empty()) log_.resize(LOG_LIMIT);
  log_[log_next_] = PortAccess{write, offset, value};
  log_next_ = (log_next_ + 1) % LOG_LIMIT;
  if (log_count_ < LOG_LIMIT) ++log_count_;
}

std::vector<PortAccess> Uart8250::log() const {
  std::vector<PortAccess> out;
  out.reserve(log_count_);
  for (size_t i = 0; i < log_count_; ++i) out.push_back(log_[(log_next_ + LOG_LIMIT - log_count_ + i) % LOG_LIMIT]);
  return out;
}

}  // namespace pc
