// UART driver: interrupt-fed receive ring, polled transmitter.
#pragma once

#include <cstdint>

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
int16_t com_getc();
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
