// Registers of the 8250 UART by offset from its port base, and their bits,
// named as in the National Semiconductor INS8250 / INS8250A data sheet.
#pragma once

#include <cstdint>

namespace pc::uart8250 {

// Offsets. DLL and DLM take the place of RBR/THR and IER while LCR_DLAB is set.
constexpr uint16_t RBR = 0;  // receiver buffer (read)
constexpr uint16_t THR = 0;  // transmitter holding (write)
constexpr uint16_t DLL = 0;  // divisor latch, low byte
constexpr uint16_t IER = 1;  // interrupt enable
constexpr uint16_t DLM = 1;  // divisor latch, high byte
constexpr uint16_t IIR = 2;  // interrupt identification (read)
constexpr uint16_t LCR = 3;  // line control
constexpr uint16_t MCR = 4;  // modem control
constexpr uint16_t LSR = 5;  // line status
constexpr uint16_t MSR = 6;  // modem status
constexpr uint16_t SCR = 7;  // scratch (8250A and later)
constexpr uint16_t REGISTER_COUNT = 8;

// IER
constexpr uint8_t IER_ERBFI = 0x01;  // received data available
constexpr uint8_t IER_ETBEI = 0x02;  // transmitter holding register empty
constexpr uint8_t IER_ELSI = 0x04;   // receiver line status
constexpr uint8_t IER_EDSSI = 0x08;  // modem status
constexpr uint8_t IER_MASK = 0x0F;

// IIR: bit 0 clear while an interrupt is pending, bits 1-2 its cause.
constexpr uint8_t IIR_NO_INTERRUPT = 0x01;
constexpr uint8_t IIR_LINE_STATUS = 0x06;
constexpr uint8_t IIR_RECEIVED_DATA = 0x04;
constexpr uint8_t IIR_THR_EMPTY = 0x02;
constexpr uint8_t IIR_MODEM_STATUS = 0x00;

// LCR
constexpr uint8_t LCR_DLAB = 0x80;  // divisor latch access bit

// MCR
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;  // on PC adapters: connects the IRQ line
constexpr uint8_t MCR_LOOP = 0x10;
constexpr uint8_t MCR_MASK = 0x1F;

// LSR
constexpr uint8_t LSR_DR = 0x01;    // data ready
constexpr uint8_t LSR_OE = 0x02;    // overrun error
constexpr uint8_t LSR_PE = 0x04;    // parity error
constexpr uint8_t LSR_FE = 0x08;    // framing error
constexpr uint8_t LSR_BI = 0x10;    // break interrupt
constexpr uint8_t LSR_THRE = 0x20;  // transmitter holding register empty
constexpr uint8_t LSR_TEMT = 0x40;  // transmitter empty
constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;

// MSR: deltas in the low nibble, line states in the high nibble.
constexpr uint8_t MSR_DCTS = 0x01;
constexpr uint8_t MSR_DDSR = 0x02;
constexpr uint8_t MSR_TERI = 0x04;  // trailing edge of ring indicator
constexpr uint8_t MSR_DDCD = 0x08;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;

// The PC's 1.8432 MHz clock divided by 16: the speed at divisor 1.
constexpr uint32_t DIVISOR_BASE_BPS = 115200;

}  // namespace pc::uart8250
