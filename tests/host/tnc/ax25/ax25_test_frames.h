// Addresses and frames for the tests, built from their text.
#pragma once

#include <string>

#include "host/tnc/ax25/ax25_frame.h"

inline host::ax25::Address addr(const char* text, bool flag = false) {
  host::ax25::Address a = *host::ax25::address_parse(text);
  a.flag = flag;
  return a;
}

// A frame as a 2.0 station sends it: the C bits follow `command`.
inline host::ax25::Frame make_frame(const char* dest, const char* src, host::ax25::FrameType t,
                                    bool command, bool pf, uint8_t ns = 0, uint8_t nr = 0,
                                    const std::string& info = "") {
  host::ax25::Frame f;
  f.dest = addr(dest, command);
  f.src = addr(src, !command);
  f.type = t;
  f.command = command;
  f.pf = pf;
  f.ns = ns;
  f.nr = nr;
  f.info.assign(info.begin(), info.end());
  return f;
}
