#include "yapp/yapp.h"
YappOutcome yapp_expect(uint8_t, int16_t& value) { value = -1; return YappOutcome::key_pressed; }
void yapp_cancel() {}
