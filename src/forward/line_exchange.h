// Echo-checked line exchange with the BBS.
#pragma once

#include <cstdint>

constexpr int FWD_LINE_SIZE = 500;

void fwd_send_line(const char* text);
void fwd_wait_prompt(const char* text);
// 0: a line ended by CR was read; 1: Alt/X. Keeps at most size - 1 bytes
// per line; a longer received line arrives as several lines.
int16_t fwd_read_line(char* line, int size = FWD_LINE_SIZE);
void fwd_reset();
