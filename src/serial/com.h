// UART driver: interrupt-fed receive ring, polled transmitter.
#pragma once

#include <cstdint>

#include "pc/pc.h"

constexpr uint16_t RX_RING_SIZE = 16000;
// Receive flow control: com_isr drops RTS when the free count falls below
// RX_RTS_OFF_FREE; com_getc raises it again once RX_RTS_ON_FREE are free.
constexpr uint16_t RX_RTS_OFF_FREE = 1024;
constexpr uint16_t RX_RTS_ON_FREE = 8000;

struct RxRing {
  uint8_t storage[RX_RING_SIZE];
  uint16_t write_pos;
  uint16_t read_pos;
  volatile uint16_t free_count;
};

extern RxRing rx_ring;

void com_open();
void com_isr();
inline int16_t com_getc();
int16_t com_waitc();
void com_putc(uint16_t value);
void com_puts(const char* text);
// False after com_open found no UART at the port base: nothing is sent
// and no register there may be written.
bool com_port_present();
// At shutdown: gives the serial interrupt vector and the 8259 mask bits
// that com_open changed back the values it found.
void com_restore_interrupt();
void com_reset();

// The receive side that com_getc shares with com.cpp: inline, as every
// received byte passes through it.
extern bool com_rts_dropped;  // RTS is low: the peer is held back
void com_raise_rts();

// The empty test needs no lock: the handler only ever adds bytes, and
// with interrupts disabled the free count stays as read.
inline int16_t com_getc() {
  if (rx_ring.free_count == RX_RING_SIZE) return -1;
  pc_disable();
  const uint16_t at = rx_ring.read_pos;
  const uint8_t byte = rx_ring.storage[at];
  rx_ring.read_pos = at + 1 < RX_RING_SIZE ? static_cast<uint16_t>(at + 1) : 0;
  const uint16_t free = static_cast<uint16_t>(rx_ring.free_count + 1);
  rx_ring.free_count = free;
  if (com_rts_dropped && free >= RX_RTS_ON_FREE) com_raise_rts();
  pc_enable();
  return byte;
}
