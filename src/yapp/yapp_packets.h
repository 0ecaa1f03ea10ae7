// What the receiving and sending sides share beyond yapp.h: the control
// bytes of the wire format, the wait for the bytes inside a packet, the
// two-byte answers, and the abort with its cancel packet in two forms.
#pragma once

#include <cstdint>

#include "pc/pc_types.h"
#include "serial/com.h"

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
// The key is consumed. Inline for the byte that is already there.
int16_t yapp_wait_byte_slow();
inline int16_t yapp_wait_byte() {
  const int16_t byte = com_getc();
  return byte >= 0 ? byte : yapp_wait_byte_slow();
}

// The cancel packet with CAN and its length through com_putc, which waits
// for CTS when the configuration asks for it; used where the sender has
// not yet sent anything.
void yapp_cancel_paced();

// Both bytes of a two-byte packet, each with yapp_expect; false at the
// first that is not the one expected.
bool yapp_expect_pair(uint8_t first, uint8_t second);

// The usual abort: "ABORTED!", the cancel packet, and the local file
// closed when one is open.
void yapp_abort(PcFile* file);

// The progress row after a data packet: the running total of data bytes,
// `done` being "sent" or "received". The cursor goes back to the row's
// start, so the next total overwrites it.
// Drawn at most once per BIOS timer tick while packets stream; the total
// kept meanwhile is drawn by yapp_progress_flush, which a wait for the
// line, the end of the data and every abort do first, so the screen
// shows the latest total whenever it is looked at for longer.
void yapp_show_progress(long total, const char* done);
void yapp_progress_flush();
