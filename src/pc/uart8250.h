// An 8250 UART at one port base, wired to a ByteLine of the host. No FIFO:
// one received byte waits in RBR at a time, the next comes from a small
// chunk read from the line as soon as RBR has been read. Transmitted bytes
// go straight to the line's own buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/host_ports.h"
#include "pc/machine.h"
#include "pc/pic8259.h"

namespace pc {

class Uart8250 {
 public:
  Uart8250(uint16_t base, int irq, uint8_t pic_source, LineProvider& lines, HostSystem& system,
           Pic8259& pic);

  uint16_t base() const { return base_; }
  uint8_t read(uint16_t offset);
  void write(uint16_t offset, uint8_t value);

  // Takes the next byte from the line when RBR is free and the UART is
  // receiving. Cheap when there is nothing to do.
  void poll();
  // True once the program has touched the registers (the line was asked for).
  bool in_use() const { return asked_; }
  // Sends what the line holds back; no-op when nothing was sent since.
  void flush();
  bool tx_unflushed() const { return tx_unflushed_; }
  // The orderly end: IER and MCR to 0, so the IRQ and DTR/RTS drop.
  void shut_down();

  std::vector<PortAccess> log() const;
  void clear_log() { log_count_ = 0; }

 private:
  ByteLine* line();
  bool receiving() const;
  void load_next();
  void update_irq();
  uint8_t pending_iir() const;
  uint8_t modem_inputs();
  void refresh_msr();
  void apply_modem_lines();
  void apply_speed();
  void transmit(uint8_t byte);
  uint8_t read_lsr();
  uint8_t read_msr();
  void record(bool write, uint16_t offset, uint8_t value);

  const uint16_t base_;
  const int irq_;
  const uint8_t pic_source_;
  LineProvider& lines_;
  HostSystem& system_;
  Pic8259& pic_;

  bool asked_ = false;
  ByteLine* line_ = nullptr;

  uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
  uint8_t dll_ = 0, dlm_ = 0;
  uint8_t lsr_ = 0;        // DR and the error bits; THRE/TEMT are computed
  uint8_t msr_lines_ = 0;  // high nibble as last computed
  uint8_t msr_delta_ = 0;  // low nibble, cleared by reading MSR
  bool thre_pending_ = false;

  int applied_divisor_ = -1;
  int modem_lines_sent_ = -1;  // DTR | RTS << 1 as last given to the line

  // Bytes taken from the line but not yet in RBR. Small, like a 16550's
  // FIFO: these still arrive after the driver drops RTS to hold the peer.
  uint8_t chunk_[16] = {};
  size_t chunk_pos_ = 0, chunk_len_ = 0;
  bool tx_unflushed_ = false;

  // The most recent accesses, oldest first from log_next_ - log_count_.
  std::vector<PortAccess> log_;
  size_t log_next_ = 0, log_count_ = 0;
};

}  // namespace pc
