#include "forward/line_exchange.h"
void fwd_send_line(const char*) {}
void fwd_wait_prompt(const char*) {}
int16_t fwd_read_line(char* line, int) { line[0] = 0; return 1; }
