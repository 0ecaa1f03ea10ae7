// YAPP file transfer: packet set, receive (F2) and send (F3).
#pragma once

#include <cstdint>

enum class YappOutcome { success, wrong_byte, key_pressed };

YappOutcome yapp_expect(uint8_t expected, int16_t& value);
void yapp_cancel();
void yapp_receive();
void yapp_send();
