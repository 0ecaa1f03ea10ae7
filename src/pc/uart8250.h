// An 8250 UART at one port base, wired to a ByteLine of the host. No FIFO:
// one received byte waits in RBR at a time, the next comes from a chunk
// read from the line as soon as RBR has been read. Transmitted bytes
// gather in a block that goes to the line in one call when it is full or
// the machine flushes, so that a byte costs a store and not a call into
// the host.
//
// The registers a driver touches per byte (RBR, THR, IIR, LSR) are read
// and written inline while the UART is plainly set up (plain_); everything
// else goes through read_general/write_general.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/host_ports.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/uart8250_regs.h"

namespace pc {

class Uart8250;

// The UART that the machine's port dispatch tries first: one that is
// plainly set up (see Uart8250::update_plain). `port ^ base` is then the
// register offset when below 8; with no such UART, base is beyond every
// port.
struct HotUart {
  static constexpr uint32_t NONE = 0x10000;
  uint32_t base = NONE;
  Uart8250* uart = nullptr;
};

class Uart8250 {
 public:
  // Bytes taken from the line in one go but not yet in RBR, like a
  // 16550's FIFO they still arrive after the driver drops RTS to hold the
  // peer, so this stays well inside the margin a driver keeps in its ring.
  static constexpr size_t CHUNK_BYTES = 256;
  // Transmitted bytes that wait in the UART before they go to the line.
  // THR reads as full only while the line takes none of a full block.
  static constexpr uint32_t TX_BLOCK_BYTES = 4096;

  Uart8250(uint16_t base, int irq, uint8_t pic_source, LineProvider& lines, HostSystem& system,
           Pic8259& pic, HotUart& hot);
  ~Uart8250();
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  uint16_t base() const { return base_; }

  // `offset` is 0 to 7. The registers a driver touches for every byte
  // take the first branch while the UART is plainly set up (see plain_).
  [[gnu::always_inline]] uint8_t read(uint16_t offset) {
    if (plain_) [[likely]]
      return read_plain(offset);
    return read_general(offset);
  }
  // read() for a UART known to be plainly set up (the hot one).
  [[gnu::always_inline]] uint8_t read_plain(uint16_t offset) {
    using namespace uart8250;
    // In the order of a receive handler's reads, then the sender's poll.
    if (offset == IIR) return read_iir();
    if (offset == RBR) return read_rbr(true);
    if (offset == LSR && tx_len_ < TX_BLOCK_BYTES) return static_cast<uint8_t>(lsr_ | LSR_THRE | LSR_TEMT);
    return read_general(offset);
  }

  [[gnu::always_inline]] void write(uint16_t offset, uint8_t value) {
    if (plain_) [[likely]]
      write_plain(offset, value);
    else
      write_general(offset, value);
  }
  // write() for a UART known to be plainly set up (the hot one).
  [[gnu::always_inline]] void write_plain(uint16_t offset, uint8_t value) {
    using namespace uart8250;
    // One short of full: the byte that fills the block takes the general
    // path, which hands the block to the line.
    if (offset == THR && tx_len_ < TX_BLOCK_BYTES - 1) [[likely]] {
      tx_block_[tx_len_++] = value;
      // The byte leaves THR at once, so THR is empty again.
      if (!(causes_ & IER_ETBEI)) [[unlikely]] {
        causes_ |= IER_ETBEI;
        update_irq();
      }
      return;
    }
    write_general(offset, value);
  }

  // Takes the next byte from the line when RBR is free and the UART is
  // receiving. Cheap when there is nothing to do.
  void poll() {
    if (asked_ && receiving()) load_next();
  }
  // True once the program has touched the registers (the line was asked for).
  bool in_use() const { return asked_; }
  // Received bytes that still wait for the program here or in the line,
  // counted only while the program receives (else none would ever be
  // taken), or RTS low: the program holds the line back.
  bool input_waits() const {
    using namespace uart8250;
    if (!receiving_) return false;
    return (lsr_ & LSR_DR) || chunk_pos_ < chunk_len_ || !(mcr_ & MCR_RTS) || (line_ && line_->readable());
  }
  // Sends what the line holds back; no-op when nothing was sent since.
  void flush();
  bool tx_unflushed() const { return tx_unflushed_ || tx_len_ != 0; }
  // Gives the line what it takes of the transmitted block; the rest
  // stays, in order.
  void hand_off();
  // The orderly end: IER and MCR to 0, so the IRQ and DTR/RTS drop.
  void shut_down();
  // Within how many milliseconds the machine should look again without
  // news, -1 for no limit: a program that polled a state only time
  // changes (CTS held false, a full transmitter) since the last ask, or a
  // line with a timer of its own.
  int wake_within_ms();

  // The access log: the most recent register accesses while it is on.
  void set_logging(bool on) {
    logging_ = on;
    update_plain();
  }
  std::vector<PortAccess> log() const;
  void clear_log() { log_count_ = 0; }

 private:
  ByteLine* line();
  uint8_t read_general(uint16_t offset);
  void write_general(uint16_t offset, uint8_t value);
  [[gnu::always_inline]] uint8_t read_iir() {
    using namespace uart8250;
    const uint8_t v = iir_;
    if (v == IIR_THR_EMPTY) {  // reading IIR clears this cause
      causes_ &= static_cast<uint8_t>(~IER_ETBEI);
      update_irq();
    }
    return v;
  }
  // The state in which RBR, IIR, LSR and THR need none of the general
  // path's checks: the line asked for and there, no access log, the
  // divisor latch closed, no loopback, the receive interrupt enabled and
  // no line status error waiting. Kept with every change of those.
  void update_plain() {
    using namespace uart8250;
    plain_ = asked_ && line_ && !logging_ && !(lcr_ & LCR_DLAB) && !(mcr_ & MCR_LOOP) && (ier_ & IER_ERBFI) &&
             !(lsr_ & LSR_ERRORS);
    if (plain_) {
      hot_.base = base_;
      hot_.uart = this;
    } else if (hot_.uart == this) {
      hot_ = HotUart{};
    }
  }
  // The line is read only while the program can notice a byte: with the
  // receive interrupt enabled, or (see read_lsr) when it polls LSR. Bytes
  // that wait before the driver is set up stay in the line, so the RBR
  // reads of an initialisation sequence discard nothing that was sent.
  bool receiving() const { return receiving_; }
  // Kept with IER and MCR: the receive path asks it for every byte.
  void update_receiving() {
    receiving_ = (ier_ & uart8250::IER_ERBFI) != 0 && (mcr_ & uart8250::MCR_LOOP) == 0;
  }
  [[gnu::always_inline]] void load_next() {
    if ((lsr_ & uart8250::LSR_DR) || !line_) return;
    if (chunk_pos_ == chunk_len_ && !refill_chunk()) return;
    rbr_ = chunk_[chunk_pos_++];
    set_data_ready();
    update_irq();
  }
  bool refill_chunk();
  // `known_receiving`: the caller knows that receiving() holds.
  [[gnu::always_inline]] uint8_t read_rbr(bool known_receiving) {
    const uint8_t v = rbr_;
    if ((known_receiving || receiving_) && (lsr_ & uart8250::LSR_DR) && chunk_pos_ < chunk_len_) [[likely]] {
      // The next byte follows at once. Unless another cause holds it up,
      // the line falls and rises again: a new edge for the 8259.
      rbr_ = chunk_[chunk_pos_++];
      if (rx_pulses_) pic_.pulse_line_bit(irq_, irq_bit_, pic_source_);
      return v;
    }
    clear_data_ready();
    update_irq();
    if (receiving()) load_next();
    return v;
  }

  // Interrupt causes, bit for bit as IER enables them: IER & causes_ is
  // what is pending. DR and the error bits also live in lsr_, the modem
  // status deltas in msr_delta_; these keep causes_ in step.
  void set_data_ready() {
    lsr_ |= uart8250::LSR_DR;
    causes_ |= uart8250::IER_ERBFI;
  }
  void clear_data_ready() {
    lsr_ &= static_cast<uint8_t>(~uart8250::LSR_DR);
    causes_ &= static_cast<uint8_t>(~uart8250::IER_ERBFI);
  }
  void sync_status_causes() {
    using namespace uart8250;
    causes_ = static_cast<uint8_t>((causes_ & (IER_ERBFI | IER_ETBEI)) | ((lsr_ & LSR_ERRORS) ? IER_ELSI : 0) |
                                   (msr_delta_ ? IER_EDSSI : 0));
  }
  // IIR for each set of pending causes, highest priority first: line
  // status, received data, THR empty, modem status.
  static constexpr uint8_t IIR_OF_PENDING[16] = {
      uart8250::IIR_NO_INTERRUPT,  uart8250::IIR_RECEIVED_DATA, uart8250::IIR_THR_EMPTY,
      uart8250::IIR_RECEIVED_DATA, uart8250::IIR_LINE_STATUS,   uart8250::IIR_LINE_STATUS,
      uart8250::IIR_LINE_STATUS,   uart8250::IIR_LINE_STATUS,   uart8250::IIR_MODEM_STATUS,
      uart8250::IIR_RECEIVED_DATA, uart8250::IIR_THR_EMPTY,     uart8250::IIR_RECEIVED_DATA,
      uart8250::IIR_LINE_STATUS,   uart8250::IIR_LINE_STATUS,   uart8250::IIR_LINE_STATUS,
      uart8250::IIR_LINE_STATUS};
  // Also keeps iir_ and rx_pulses_, which the per-byte reads use: every
  // change of IER, the causes or the gate ends here before the next read.
  [[gnu::always_inline]] void update_irq() {
    const uint8_t pending = ier_ & causes_;
    iir_ = IIR_OF_PENDING[pending];
    // OUT2 gates the UART's interrupt output onto the bus on PC adapters; in
    // loopback the 8250 holds its outputs, OUT2 included, inactive.
    const bool high = irq_gate_ && pending != 0;
    // With only received data pending, a byte that follows at once is a
    // new edge (see read_rbr).
    rx_pulses_ = high && (pending & ~uart8250::IER_ERBFI) == 0;
    // Only this UART drives its source bit, so an unchanged level is no news.
    if (high == irq_high_) return;
    irq_high_ = high;
    pic_.set_line(irq_, pic_source_, high);
  }
  [[gnu::always_inline]] uint8_t read_lsr() {
    using namespace uart8250;
    if (!(ier_ & IER_ERBFI) && !(mcr_ & MCR_LOOP)) load_next();  // a polling driver
    bool empty = true;
    if (tx_len_ == TX_BLOCK_BYTES && line_ && !(mcr_ & MCR_LOOP)) [[unlikely]]
      empty = wait_for_tx_room();
    const uint8_t v = static_cast<uint8_t>(lsr_ | (empty ? LSR_THRE | LSR_TEMT : 0));
    if (lsr_ & LSR_ERRORS) {
      lsr_ &= static_cast<uint8_t>(~LSR_ERRORS);
      sync_status_causes();
      update_irq();
      update_plain();
    }
    return v;
  }
  bool wait_for_tx_room();
  uint8_t read_other(uint16_t offset);
  void write_other(uint16_t offset, uint8_t value);
  uint8_t modem_inputs();
  void refresh_msr();
  void apply_modem_lines();
  void apply_speed();
  [[gnu::always_inline]] void transmit(uint8_t byte) {
    if (mcr_ & uart8250::MCR_LOOP) [[unlikely]] {
      loop_back(byte);
    } else if (line_) [[likely]] {
      if (tx_len_ == TX_BLOCK_BYTES) [[unlikely]] {
        send_when_full(byte);
      } else {
        tx_block_[tx_len_++] = byte;
        if (tx_len_ == TX_BLOCK_BYTES) [[unlikely]]
          hand_off();
      }
    }
  }
  void loop_back(uint8_t byte);
  void send_when_full(uint8_t byte);
  uint8_t read_msr();
  void record(bool write, uint16_t offset, uint8_t value);

  const uint16_t base_;
  const int irq_;
  const uint8_t irq_bit_;  // 1 << irq_, irq_ being 0 to 7
  const uint8_t pic_source_;
  LineProvider& lines_;
  HostSystem& system_;
  Pic8259& pic_;
  HotUart& hot_;

  bool asked_ = false;
  ByteLine* line_ = nullptr;

  uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
  uint8_t dll_ = 0, dlm_ = 0;
  uint8_t lsr_ = 0;        // DR and the error bits; THRE/TEMT are computed
  uint8_t msr_lines_ = 0;  // high nibble as last computed
  uint8_t msr_delta_ = 0;  // low nibble, cleared by reading MSR
  uint8_t causes_ = 0;
  bool irq_gate_ = false;  // OUT2 set and not in loopback
  bool irq_high_ = false;  // the level last driven onto the 8259's line
  bool rx_pulses_ = false;  // see update_irq
  uint8_t iir_ = uart8250::IIR_NO_INTERRUPT;  // IIR for ier_ & causes_, kept by update_irq
  bool receiving_ = false;
  bool plain_ = false;

  int applied_divisor_ = -1;
  int modem_lines_sent_ = -1;  // DTR | RTS << 1 as last given to the line

  uint8_t chunk_[CHUNK_BYTES] = {};
  uint32_t chunk_pos_ = 0, chunk_len_ = 0;
  uint8_t tx_block_[TX_BLOCK_BYTES] = {};
  uint32_t tx_len_ = 0;
  bool tx_unflushed_ = false;  // handed to the line since its last flush
  bool polled_waiting_ = false;  // see wake_within_ms

  // The most recent accesses, oldest first from log_next_ - log_count_.
  bool logging_ = false;
  std::vector<PortAccess> log_;
  size_t log_next_ = 0, log_count_ = 0;
};

}  // namespace pc
