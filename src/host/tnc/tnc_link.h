// What the built-in TNC's command interpreter needs of its "radio": a
// link that connects to a station, carries bytes and reports what
// happened. A telnet connection is one such link; AX.25 over a KISS TNC
// and an AGW server's connected mode are the radio ones, which also hear
// the channel, take calls and send UI frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/tnc/tnc_settings.h"

namespace host {

// What a link reports. The interpreter implements it; a link calls it
// only from inside TncLink::deliver, on the caller's thread.
class TncLinkEvents {
 public:
  virtual ~TncLinkEvents() = default;
  // The station asked for by connect() answered.
  virtual void link_connected() = 0;
  // Bytes from the station, unchanged by the link's own framing.
  virtual void link_data(const uint8_t* data, size_t n) = 0;
  // The connection ended, or a connect attempt failed. `reason` is empty
  // when the far end closed in order; otherwise a sentence in plain words
  // that says what went wrong and, where it can, what to do.
  virtual void link_disconnected(const std::string& reason) = 0;
  // Another station called and the link took the call (CONOK ON): the
  // link is up as after link_connected. Radio links only.
  virtual void link_incoming(const std::string& call) = 0;
  // A frame heard on the channel: its sender, and the frame as one
  // readable line ("N0BBS>CQ: hello"). Radio links only.
  virtual void link_heard(const std::string& call, const std::string& line) = 0;
};

class TncLink {
 public:
  virtual ~TncLink() = default;

  // Starts connecting to `call` in the background, through the
  // digipeaters `via` (radio links; others ignore them); never blocks.
  // The result comes as link_connected or link_disconnected.
  virtual void connect(const std::string& call, const std::vector<std::string>& via) = 0;
  // Ends the connection or the attempt at once. No event follows for it,
  // and what was still to be delivered is dropped.
  virtual void disconnect() = 0;

  // Queues bytes for the station; they go out at flush(). Takes at most
  // tx_room() bytes; bytes sent while not connected are dropped.
  virtual size_t send(const uint8_t* data, size_t n) = 0;
  virtual size_t tx_room() = 0;
  virtual void flush() = 0;

  // Transparent mode: binary data, passed with no change at all.
  virtual void set_transparent(bool on) = 0;
  // While held, the link takes nothing more from the station, so that
  // the station is held back (the terminal lowered RTS).
  virtual void hold(bool held) = 0;

  // True when deliver() has something to report. Cheap.
  virtual bool pending() = 0;
  // Reports what happened since the last call, in order, with at most
  // `max_data` bytes of data.
  virtual void deliver(TncLinkEvents& events, size_t max_data) = 0;

  // A few words for the TNC's greeting, e.g. "telnet to bbs.example:6300".
  virtual std::string describe() const = 0;

  // A link on the air: it takes the radio commands (MONITOR, UNPROTO,
  // CONOK and the link parameters) and sends UI frames.
  virtual bool radio() const { return false; }
  // The user changed a setting; called once at start too.
  virtual void configure(const TncSettings&) {}
  // One UI frame to the UNPROTO destination, at most PACLEN bytes.
  virtual void send_unproto(const uint8_t*, size_t) {}
  // The terminal's serial speed, for a link on a serial device.
  virtual void set_speed(uint32_t) {}
};

}  // namespace host
