// ASCII upload (F5): a text file sent down the line as if it were typed.
// Bytes that arrive meanwhile are taken from the ring here and only shown:
// they make no scrollback row and are not captured.
#include "transfer/upload.h"

#include <cstdint>

#include "core/console.h"
#include "pc/pc.h"
#include "screen/window.h"
#include "serial/com.h"

// Kept between commands, as the name of the last upload.
static char upload_name[CON_FIELD_SIZE] = "";

// How long the line is watched after the last byte, in calendar seconds:
// the remote side's echo of the last line still reaches the screen.
constexpr int32_t UPLOAD_DRAIN_SECONDS = 2;

static void upload_show_waiting() {
  for (int16_t c = com_getc(); c != -1; c = com_getc()) win_putc(static_cast<uint16_t>(c));
}

static void upload_drain() {
  const int64_t start = pc_time();
  for (;;) {
    // A clock set back during the wait ends it rather than stretching it
    // without a way out (the keyboard is not read here).
    const int64_t elapsed = static_cast<int64_t>(pc_time()) - start;
    if (elapsed >= UPLOAD_DRAIN_SECONDS || elapsed < 0) return;
    const int16_t c = com_getc();
    if (c == -1)
      pc_idle();
    else
      win_putc(static_cast<uint16_t>(c));
  }
}

void send_ascii_file() {
  win_printf("Enter name of ASCII to send as if typed from keyboard: ");
  con_read_line(upload_name);
  win_printf("\n\r");
  // Text mode: CR bytes are dropped and Ctrl-Z ends the file.
  PcFile* f = upload_name[0] != '\0' ? pc_fopen(upload_name, "r") : nullptr;
  if (!f) {
    win_printf("Unable to open %s\r\n", upload_name);
    return;
  }
  for (int c = pc_fgetc(f); c != -1; c = pc_fgetc(f)) {
    // A typed line ends with Enter, which the remote side sees as CR.
    com_putc(static_cast<uint16_t>(c == '\n' ? '\r' : c));
    upload_show_waiting();
  }
  // A read error ends the file early; what was sent until then is sent,
  // but the upload is not reported as done.
  const bool read_all = pc_ferror(f) == 0;
  const int reason = pc_errno();
  pc_fclose(f);
  upload_drain();
  if (read_all)
    win_printf("\n*** FILE SENT ***\r\n");
  else
    win_printf("\nUnable to read %s: %s\r\n", upload_name, pc_strerror(reason));
}
