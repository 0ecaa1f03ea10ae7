// A frame heard on the air as one line for MONITOR: "FROM>TO,DIGI*: text"
// for a UI frame, with the control field in angle brackets for the
// others ("N0BBS>N0CALL <I R S2 R5>: text"). Control bytes in the text
// are shown as ^X (a final CR is the line's end and left out), so a
// monitored frame never drives the terminal.
#pragma once

#include <string>

#include "host/tnc/ax25/ax25_frame.h"

namespace host {

// The longest text shown of a frame; longer text ends in "...".
constexpr size_t kMonitorTextMax = 256;

std::string tnc_monitor_line(const ax25::Frame& f);

}  // namespace host
