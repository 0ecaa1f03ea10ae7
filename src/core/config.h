// The six settings of a run, KAVOT.DEF and the first-run setup dialogue.
#pragma once

#include <cstdint>

struct ConfigRecord {
  uint16_t speed;
  uint16_t port_base;
  int16_t irq;
  uint16_t cts_wait;
  int16_t text_color;
  int16_t back_color;
};
static_assert(sizeof(ConfigRecord) == 12, "KAVOT.DEF is exactly 12 bytes");

extern ConfigRecord config;
extern uint16_t video_seg;

void config_load_or_setup();
void show_setup_values();
// The first-run dialogue; sets all six fields.
void config_run_setup();
// Answer parsing of the setup dialogue.
uint16_t config_parse_hex(const char* answer);
int16_t config_parse_dec(const char* answer);
void config_reset();
