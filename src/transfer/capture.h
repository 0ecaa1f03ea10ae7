// Capture file (F4/F6).
#pragma once

#include "pc/pc.h"

extern PcFile* capture_file;  // CaptureFile: null when capture is off

void capture_open();
void capture_close();
void capture_reset();
