// The types of the PC's interfaces that the machine's own headers share
// with the program's view of it (pc/pc.h).
#pragma once

#include <cstdint>

// A handler runs with the interrupt flag clear; it ends the hardware
// interrupt itself (EOI to port 20h) or chains to a handler that does.
using PcIsr = void (*)();

struct PcRegs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  bool zf = false;  // zero flag on return (int 16h functions 01h/11h)
  bool cf = false;  // carry flag on return

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx & 0xFF); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx & 0xFF); }
  static uint16_t pair(uint8_t hi, uint8_t lo) {
    return static_cast<uint16_t>((hi << 8) | lo);
  }
};

struct PcFile;

struct PcDateTime {
  int year = 1980;   // e.g. 2026
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int hour = 0;      // 0..23
  int minute = 0;
  int second = 0;
  int weekday = 0;   // 0 = Sunday
};
