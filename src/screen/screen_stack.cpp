#include "screen/screen_stack.h"
void scr_push() {}
void scr_pop() {}
void scr_draw_row(const uint8_t*) {}
void scr_insert_rows(int16_t) {}
void scr_copy_row(int16_t, int16_t) {}
int scr_depth() { return 0; }
void scr_reset() {}
