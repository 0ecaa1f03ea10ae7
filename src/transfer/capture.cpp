#include "transfer/capture.h"
PcFile* capture_file = nullptr;
void capture_open() {}
void capture_close() {}
void capture_reset() { capture_file = nullptr; }
