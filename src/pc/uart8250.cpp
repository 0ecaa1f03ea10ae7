#include "pc/uart8250.h"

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
}  // namespace

Uart8250::Uart8250(uint16_t base, int irq, uint8_t pic_source, LineProvider& lines,
                   HostSystem& system, Pic8259& pic)
    : base_(base), irq_(irq), pic_source_(pic_source), lines_(lines), system_(system), pic_(pic) {}

ByteLine* Uart8250::line() {
  if (!asked_) {
    asked_ = true;
    line_ = lines_.line_for_port(base_);
    refresh_msr();
    msr_delta_ = 0;
  }
  return line_;
}

bool Uart8250::receiving() const {
  // The line is read only while the program can notice a byte: with the
  // receive interrupt enabled, or (see read_lsr) when it polls LSR. Bytes
  // that wait before the driver is set up stay in the line, so the RBR
  // reads of an initialisation sequence discard nothing that was sent.
  return (ier_ & IER_ERBFI) != 0 && (mcr_ & MCR_LOOP) == 0;
}

void Uart8250::load_next() {
  if ((lsr_ & LSR_DR) || !line_) return;
  if (chunk_pos_ == chunk_len_) {
    chunk_pos_ = 0;
    chunk_len_ = line_->receive(chunk_, sizeof chunk_);
    if (chunk_len_ > sizeof chunk_) chunk_len_ = sizeof chunk_;
    if (chunk_len_ == 0) return;
  }
  rbr_ = chunk_[chunk_pos_++];
  lsr_ |= LSR_DR;
  update_irq();
}

void Uart8250::poll() {
  if (asked_ && receiving()) load_next();
}

uint8_t Uart8250::pending_iir() const {
  if ((ier_ & IER_ELSI) && (lsr_ & LSR_ERRORS)) return IIR_LINE_STATUS;
  if ((ier_ & IER_ERBFI) && (lsr_ & LSR_DR)) return IIR_RECEIVED_DATA;
  if ((ier_ & IER_ETBEI) && thre_pending_) return IIR_THR_EMPTY;
  if ((ier_ & IER_EDSSI) && msr_delta_) return IIR_MODEM_STATUS;
  return IIR_NO_INTERRUPT;
}

void Uart8250::update_irq() {
  // OUT2 gates the UART's interrupt output onto the bus on PC adapters; in
  // loopback the 8250 holds its outputs, OUT2 included, inactive.
  const bool out2 = (mcr_ & MCR_OUT2) && !(mcr_ & MCR_LOOP);
  pic_.set_line(irq_, pic_source_, out2 && pending_iir() != IIR_NO_INTERRUPT);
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
}

void Uart8250::apply_modem_lines() {
  if (!line_) return;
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
  line_->set_speed(divisor == 0 ? 0 : DIVISOR_BASE_BPS / static_cast<uint32_t>(divisor));
}

void Uart8250::transmit(uint8_t byte) {
  if (mcr_ & MCR_LOOP) {
    if (lsr_ & LSR_DR) lsr_ |= LSR_OE;
    rbr_ = byte;
    lsr_ |= LSR_DR;
    return;
  }
  if (!line_) return;
  // The driver waits for THRE before writing, so the line has room; if it
  // has none after all, give it a moment rather than drop the byte.
  for (int tries = 0; tries < 100 && line_->send(&byte, 1) == 0; ++tries) {
    line_->flush();
    system_.wait_event(POLL_WAIT_MS);
  }
  tx_unflushed_ = true;
}

uint8_t Uart8250::read_lsr() {
  if (!(ier_ & IER_ERBFI) && !(mcr_ & MCR_LOOP)) load_next();  // a polling driver
  bool empty = true;
  if (line_ && !(mcr_ & MCR_LOOP) && line_->tx_room() == 0) {
    line_->flush();
    tx_unflushed_ = false;
    system_.wait_event(POLL_WAIT_MS);
    empty = line_->tx_room() > 0;
  }
  const uint8_t v = static_cast<uint8_t>(lsr_ | (empty ? LSR_THRE | LSR_TEMT : 0));
  lsr_ &= static_cast<uint8_t>(~LSR_ERRORS);
  return v;
}

uint8_t Uart8250::read_msr() {
  refresh_msr();
  if (line_ && !(mcr_ & MCR_LOOP) && !(msr_lines_ & MSR_CTS)) {
    system_.wait_event(POLL_WAIT_MS);
    refresh_msr();
  }
  const uint8_t v = static_cast<uint8_t>(msr_lines_ | msr_delta_);
  msr_delta_ = 0;
  return v;
}

uint8_t Uart8250::read(uint16_t offset) {
  offset &= 7;
  line();
  const bool dlab = lcr_ & LCR_DLAB;
  uint8_t v = 0xFF;
  switch (offset) {
    case RBR:
      if (dlab) {
        v = dll_;
      } else {
        v = rbr_;
        lsr_ &= static_cast<uint8_t>(~LSR_DR);
        update_irq();
        if (receiving()) load_next();
      }
      break;
    case IER:
      v = dlab ? dlm_ : ier_;
      break;
    case IIR:
      v = pending_iir();
      if (v == IIR_THR_EMPTY) thre_pending_ = false;  // reading IIR clears this cause
      break;
    case LCR:
      v = lcr_;
      break;
    case MCR:
      v = mcr_;
      break;
    case LSR:
      v = read_lsr();
      break;
    case MSR:
      v = read_msr();
      break;
    case SCR:
      v = scr_;
      break;
  }
  update_irq();
  record(false, offset, v);
  return v;
}

void Uart8250::write(uint16_t offset, uint8_t value) {
  offset &= 7;
  line();
  record(true, offset, value);
  const bool dlab = lcr_ & LCR_DLAB;
  switch (offset) {
    case THR:
      if (dlab) {
        dll_ = value;
      } else {
        transmit(value);
        // The byte leaves THR at once, so THR is empty again.
        thre_pending_ = true;
      }
      break;
    case IER:
      if (dlab) {
        dlm_ = value;
      } else {
        // Enabling the THRE interrupt while THR is empty raises it at once.
        if ((value & IER_ETBEI) && !(ier_ & IER_ETBEI)) thre_pending_ = true;
        ier_ = static_cast<uint8_t>(value & IER_MASK);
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
  update_irq();
}

void Uart8250::flush() {
  if (line_ && tx_unflushed_) line_->flush();
  tx_unflushed_ = false;
}

void Uart8250::shut_down() {
  if (!asked_) return;
  record(true, IER, 0);
  record(true, MCR, 0);
  ier_ = 0;
  mcr_ = 0;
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
