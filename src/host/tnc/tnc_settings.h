// What the built-in TNC's user sets in command mode, in a TNC-2's own
// units, for the link to work with. A telnet link needs none of it; a
// radio link (AX.25 over KISS, or an AGW server) takes what it can use.
#pragma once

#include <string>
#include <vector>

namespace host {

struct TncSettings {
  std::string mycall = "NOCALL";
  int paclen = 128;    // information bytes per frame, 1-256
  int maxframe = 4;    // frames outstanding, 1-7
  int frack = 3;       // seconds to wait for an acknowledgement, 1-15
  int retry = 10;      // retries before giving up, 0-15
  int resptime = 5;    // acknowledgement delay, 100 ms units, 0-250
  int check = 30;      // idle time before the link is polled, 10 s units, 0-250 (0 off)
  int txdelay = 30;    // key-up delay, 10 ms units, 0-255
  int persist = 63;    // p-persistence, p = (PERSIST + 1) / 256, 0-255
  int slottime = 10;   // channel-access slot, 10 ms units, 0-255
  // The radio's bit rate, 300-19200: KISS never says when a frame went
  // out, so the link allows for its airtime at this rate.
  int hbaud = 1200;
  bool monitor = false;  // show the frames heard
  bool conok = false;    // accept calls from other stations
  // Where converse mode's lines go as UI frames while not connected.
  std::string unproto = "CQ";
  std::vector<std::string> unproto_via;
};

}  // namespace host
