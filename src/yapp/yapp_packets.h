// What the receiving and sending sides share beyond yapp.h: the control
// bytes of the wire format, the wait for the bytes inside a packet, and the
// cancel packet in its two forms.
#pragma once

#include <cstdint>

constexpr uint8_t YAPP_SOH = 0x01;
constexpr uint8_t YAPP_STX = 0x02;
constexpr uint8_t YAPP_ETX = 0x03;
constexpr uint8_t YAPP_EOT = 0x04;
constexpr uint8_t YAPP_ENQ = 0x05;
constexpr uint8_t YAPP_ACK = 0x06;
constexpr uint8_t YAPP_CAN = 0x18;

// Second bytes of the two-byte packets.
constexpr uint8_t YAPP_SEND_INIT = 0x01;      // ENQ: a file is offered
constexpr uint8_t YAPP_RECEIVE_READY = 0x01;  // ACK: send the header
constexpr uint8_t YAPP_RECEIVE_FILE = 0x02;   // ACK: send the data
constexpr uint8_t YAPP_END_OF_FILE = 0x01;    // ETX
constexpr uint8_t YAPP_ACK_END_OF_FILE = 0x03;
constexpr uint8_t YAPP_END_OF_TRANSFER = 0x01;  // EOT
constexpr uint8_t YAPP_ACK_END_OF_TRANSFER = 0x04;

// A length byte of 0 on the line stands for 256 bytes.
constexpr int YAPP_LENGTH_ZERO_MEANS = 256;
// Data bytes this program's sender puts in one packet.
constexpr int YAPP_MAX_SEND_DATA = 255;
// Packet buffer of either side: the rest of a header, or one data packet.
constexpr int YAPP_BUFFER_SIZE = 300;

// Waits for the other side's next byte, watching the keyboard while the
// receive ring is empty: the byte (0..255), or -1 when a key came first.
// The key is consumed.
int16_t yapp_wait_byte();
// The progress line after a packet ("N bytes received\r"): drawn when the
// BIOS timer has ticked since the last one, else kept; a kept one is drawn
// by yapp_progress_flush, which a wait for the line does first, so the
// screen always shows the latest count once it is looked at for longer.
void yapp_progress(const char* format, long count);
void yapp_progress_flush();

// The cancel packet with CAN and its length through com_putc, which waits
// for CTS when the configuration asks for it; used where the sender has
// not yet sent anything.
void yapp_cancel_paced();
