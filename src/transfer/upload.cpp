#include "transfer/capture.h"
void send_ascii_file() {}
