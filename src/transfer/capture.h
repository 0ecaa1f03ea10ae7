// Capture file (F4/F6) and ASCII upload (F5).
#pragma once

#include "pc/pc.h"

extern PcFile* capture_file;  // CaptureFile: null when capture is off

void capture_open();
void capture_close();
void send_ascii_file();
void capture_reset();
