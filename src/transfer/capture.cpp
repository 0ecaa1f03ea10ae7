// The capture file (F4 opens, F6 closes). rx_display appends every byte it
// takes from the receive ring while capture_file is open; this file only
// owns the stream's life and the name shown in its messages.
#include "transfer/capture.h"

#include "core/console.h"
#include "screen/window.h"

PcFile* capture_file = nullptr;
// Kept after the open: the close message shows it.
static char capture_name[CON_FIELD_SIZE] = "";

void capture_close() {
  if (capture_file) {
    // Writes of received bytes are not checked one by one, so a full disk
    // shows here: in the stream's error flag or in the last flush.
    bool failed = pc_ferror(capture_file) != 0;
    failed = pc_fclose(capture_file) != 0 || failed;
    win_printf("Capture file %s closed\r\n", capture_name);
    if (failed) win_printf("Capture file %s is incomplete: writing it failed\r\n", capture_name);
  }
  capture_file = nullptr;
}

void capture_open() {
  capture_close();
  win_printf("Enter file name to capture to: ");
  con_read_line(capture_name);
  win_printf("\n\r");
  // Binary and truncating: the file holds exactly the bytes received.
  if (capture_name[0] != '\0') capture_file = pc_fopen(capture_name, "wb");
  if (capture_file)
    win_printf("Capture file %s opened\r\n", capture_name);
  else
    win_printf("Unable to open capture file %s\r\n", capture_name);
}

void capture_reset() {
  capture_file = nullptr;
  capture_name[0] = '\0';
}
