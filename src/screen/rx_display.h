#pragma once
#include <cstdint>
// The receive step of the main loop: at most one byte from the ring.
int16_t rx_display();
