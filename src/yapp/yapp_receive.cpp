// F2: receive one file with YAPP and write it under the name the user types.
// The name the other side announces is only shown, never used as a path.
#include <cstdint>

#include "core/console.h"
#include "pc/pc.h"
#include "screen/window.h"
#include "serial/com.h"
#include "yapp/yapp.h"
#include "yapp/yapp_packets.h"

namespace {

// A reported value prints as a 16-bit number: two digits for a byte, FFFF
// for a key press.
unsigned yapp_hex(int16_t value) { return static_cast<uint16_t>(value); }

// Data that did not reach the disk must never end as a completed transfer.
void yapp_write_failed(PcFile* file, const char* name) {
  const int reason = pc_errno();
  win_printf("Unable to write '%s': %s\r\n", name, pc_strerror(reason));
  yapp_abort(file);
}

// A packet's length byte as a count of 1 to 256, or -1 on a key press.
int yapp_read_length() {
  const int16_t length = yapp_wait_byte();
  if (length < 0) return -1;
  return length == 0 ? YAPP_LENGTH_ZERO_MEANS : length;
}

bool yapp_read_bytes(uint8_t* buffer, int count) {
  for (int i = 0; i < count; ++i) {
    const int16_t byte = yapp_wait_byte();
    if (byte < 0) return false;
    buffer[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

bool yapp_is_space(uint8_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The size field as a 32-bit signed number: white space, a sign, digits,
// up to the first other byte. Further fields (a date, say) are ignored, and
// a number beyond 32 bits stops at the largest one.
int32_t yapp_parse_size(const uint8_t* text, int length) {
  int i = 0;
  while (i < length && yapp_is_space(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t limit = int64_t{INT32_MAX} + 1;
  int64_t value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

// Control bytes show as a caret and a letter, also those the window would
// act on (bell, backspace, tab, line feed, carriage return): a name cannot
// move the cursor or ring.
void yapp_show_name_byte(uint8_t c) {
  if (c < 0x1B) {
    win_putc('^');
    win_putc(static_cast<uint16_t>(c + 0x40));
  } else {
    win_putc(c);
  }
}

// The header after its SOH: shows the name and gives the size. A name
// with no 00h ends with the header; nothing after the header is read as
// part of it. False on a key press.
bool yapp_read_header(long& size) {
  const int length = yapp_read_length();
  if (length < 0) return false;
  win_printf("Receiving remote file ");
  int used = 0;
  while (used < length) {
    const int16_t byte = yapp_wait_byte();
    if (byte < 0) {
      win_printf("\r\n");
      return false;
    }
    ++used;
    if (byte == 0) break;
    yapp_show_name_byte(static_cast<uint8_t>(byte));
  }
  win_printf("\r\n");
  uint8_t rest[YAPP_BUFFER_SIZE];
  const int rest_length = length - used;
  if (!yapp_read_bytes(rest, rest_length)) return false;
  size = yapp_parse_size(rest, rest_length);
  return true;
}

// Data packets until exactly `size` bytes have come. Every byte is written,
// also beyond the size. False when the transfer was aborted: the file is
// then closed and the other side told.
bool yapp_receive_data(PcFile* file, const char* name, long size) {
  uint8_t buffer[YAPP_BUFFER_SIZE];
  long remaining = size;
  long received = 0;
  while (remaining != 0) {
    int16_t value = 0;
    if (yapp_expect(YAPP_STX, value) != YappOutcome::success) {
      win_printf("Was looking for ^B, got %02X hex\r\n", yapp_hex(value));
      yapp_abort(file);
      return false;
    }
    const int count = yapp_read_length();
    if (count < 0 || !yapp_read_bytes(buffer, count)) {
      win_printf("\n");
      yapp_abort(file);
      return false;
    }
    if (pc_fwrite(buffer, 1, static_cast<size_t>(count), file) != static_cast<size_t>(count)) {
      win_printf("\n");
      yapp_write_failed(file, name);
      return false;
    }
    received += count;
    remaining -= count;
    yapp_show_progress(received, "received");
  }
  return true;
}

// Opens the local file; on failure says so and sends the cancel.
PcFile* yapp_create(const char* name, const char* mode) {
  PcFile* file = pc_fopen(name, mode);
  if (!file) {
    win_printf("Unable to create '%s'\r\n", name);
    yapp_cancel();
    return nullptr;
  }
  return file;
}

}  // namespace

void yapp_receive() {
  char name[CON_FIELD_SIZE];
  win_printf("YAPP Receive function\r\n");
  win_printf("What do you want to call the file? ");
  con_read_line(name);
  win_printf("\n\rWaiting for file transfer to begin\r\n");
  if (name[0] == '\0') {
    yapp_abort(nullptr);
    return;
  }
  // The name is tried before the far end is answered, so that a file that
  // cannot be written is known at once. Opened for appending, an existing
  // file stays as it is until the header has come: a receive given up
  // before that leaves the user's file whole.
  PcFile* tried = yapp_create(name, "ab");
  if (!tried) return;
  pc_fclose(tried);

  if (!yapp_expect_pair(YAPP_ENQ, YAPP_SEND_INIT)) {
    yapp_abort(nullptr);
    return;
  }
  com_putc(YAPP_ACK);
  com_putc(YAPP_RECEIVE_READY);

  int16_t value = 0;
  long size = 0;
  if (yapp_expect(YAPP_SOH, value) != YappOutcome::success || !yapp_read_header(size)) {
    yapp_abort(nullptr);
    return;
  }
  win_printf("File size: %ld\r\n", size);
  PcFile* file = yapp_create(name, "wb");
  if (!file) return;
  com_putc(YAPP_ACK);
  com_putc(YAPP_RECEIVE_FILE);

  if (!yapp_receive_data(file, name, size)) return;
  win_printf("\n");
  if (pc_fclose(file) != 0) {
    yapp_write_failed(nullptr, name);
    return;
  }

  if (yapp_expect(YAPP_ETX, value) != YappOutcome::success) {
    win_printf("Want ^C got %02X\r\n", yapp_hex(value));
    yapp_abort(nullptr);
    return;
  }
  if (yapp_expect(YAPP_END_OF_FILE, value) != YappOutcome::success) {
    win_printf("Want ^A got %02X\r\n", yapp_hex(value));
    yapp_abort(nullptr);
    return;
  }
  com_putc(YAPP_ACK);
  com_putc(YAPP_ACK_END_OF_FILE);

  if (!yapp_expect_pair(YAPP_EOT, YAPP_END_OF_TRANSFER)) {
    yapp_abort(nullptr);
    return;
  }
  com_putc(YAPP_ACK);
  com_putc(YAPP_ACK_END_OF_TRANSFER);
  win_printf("\nFile Transfer Complete\r\n\n");
}
