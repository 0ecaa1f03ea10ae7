// F3: offer one local file to the other side with YAPP and send it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "pc/pc.h"
#include "screen/window.h"
#include "serial/com.h"
#include "yapp/yapp.h"
#include "yapp/yapp_packets.h"

namespace {

// The other side is told the name without its directories (C:\DATA\,
// dir/sub/), which would name a place on our disk. A colon stays: a drive
// prefix with no separator after it (A:FILE.TXT) is kept, and on this
// system a colon is an ordinary character of a name (log-12:30.txt).
const char* yapp_name_to_send(const char* typed) {
  const char* name = typed;
  for (const char* p = typed; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

void yapp_put_bytes(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) com_putc(static_cast<uint8_t>(bytes[i]));
}

// Name, 00h, the size right-aligned in six or more places, 00h; the
// length byte counts them.
void yapp_send_header(const char* typed, long size) {
  const char* name = yapp_name_to_send(typed);
  char size_text[24];
  std::snprintf(size_text, sizeof size_text, "%6ld", size);
  const size_t name_length = std::strlen(name);
  const size_t size_length = std::strlen(size_text);
  com_putc(YAPP_SOH);
  com_putc(static_cast<uint8_t>(name_length + 1 + size_length + 1));
  yapp_put_bytes(name, name_length);
  com_putc(0);
  yapp_put_bytes(size_text, size_length);
  com_putc(0);
}

// Streams the data packets back to back, paced only by the transmitter.
// False when the file could not be read to its end.
bool yapp_send_data(PcFile* file) {
  uint8_t buffer[YAPP_BUFFER_SIZE];
  long sent = 0;
  for (;;) {
    const size_t count = pc_fread(buffer, 1, YAPP_MAX_SEND_DATA, file);
    if (count == 0) break;
    com_putc(YAPP_STX);
    com_putc(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) com_putc(buffer[i]);
    sent += static_cast<long>(count);
    yapp_show_progress(sent, "sent");
  }
  return pc_ferror(file) == 0;
}

}  // namespace

void yapp_send() {
  char typed[CON_FIELD_SIZE];
  win_printf("\n\n\rYAPP Send function\n\r");
  win_printf("What file do you want to send? ");
  con_read_line(typed);
  win_printf("\r\n");
  PcFile* file = pc_fopen(typed, "rb");
  if (!file) {
    win_printf("Unable to open '%s'\r\n", typed);
    win_printf("Operation aborted!\r\n");
    yapp_cancel_paced();
    return;
  }

  com_putc(YAPP_ENQ);
  com_putc(YAPP_SEND_INIT);
  if (!yapp_expect_pair(YAPP_ACK, YAPP_RECEIVE_READY)) {
    yapp_abort(file);
    return;
  }

  // Asked before the header starts, so that a file whose size cannot be
  // known is given up before the other side has seen any of it.
  const long size = pc_filelength(file);
  if (size < 0) {
    win_printf("Unable to read '%s': %s\r\n", typed, pc_strerror(pc_errno()));
    yapp_abort(file);
    return;
  }
  win_printf("File is %ld bytes\r\n", size);
  yapp_send_header(typed, size);
  if (!yapp_expect_pair(YAPP_ACK, YAPP_RECEIVE_FILE)) {
    yapp_abort(file);
    return;
  }

  const bool read_all = yapp_send_data(file);
  const int reason = pc_errno();
  pc_fclose(file);
  win_printf("\n");
  // A file cut short by a read error must not end as a complete one on
  // the far side: the cancel goes out in place of end-of-file.
  if (!read_all) {
    win_printf("Unable to read '%s': %s\r\n", typed, pc_strerror(reason));
    yapp_abort(nullptr);
    return;
  }

  com_putc(YAPP_ETX);
  com_putc(YAPP_END_OF_FILE);
  if (!yapp_expect_pair(YAPP_ACK, YAPP_ACK_END_OF_FILE)) {
    yapp_abort(nullptr);
    return;
  }
  com_putc(YAPP_EOT);
  com_putc(YAPP_END_OF_TRANSFER);
  if (!yapp_expect_pair(YAPP_ACK, YAPP_ACK_END_OF_TRANSFER)) {
    yapp_abort(nullptr);
    return;
  }
  win_printf("File transfer complete!\r\n");
}
