// Echo-checked line exchange with the BBS.
#pragma once

#include <cstdint>

constexpr int FWD_LINE_SIZE = 500;

// How a send or a prompt wait ended. The link counts as lost once the TNC
// or the board has said so among the bytes these two took ("*** DISCONNECTED",
// a standby report); from then on they send nothing, for with the link
// gone what follows could reach the TNC's command interpreter.
enum class FwdResult { done, link_lost };

// What fwd_read_line handed back.
enum class FwdRead {
  line,   // a line, or the last piece of a long one, ended by CR
  cut,    // the store is full and the line goes on: the next read continues it
  alt_x,  // the user pressed Alt/X; the store holds what had come
};

FwdResult fwd_send_line(const char* text);
FwdResult fwd_wait_prompt(const char* text);
// Keeps at most size - 1 bytes per read (size at least 2); nothing
// received is dropped.
FwdRead fwd_read_line(char* line, int size = FWD_LINE_SIZE);
// True when a received line reports the link's end.
bool fwd_names_link_end(const char* line);
// A forwarding command starts: nothing received before it counts.
void fwd_begin();
void fwd_reset();
