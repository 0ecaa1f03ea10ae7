// The telnet layer under the built-in TNC (RFC 854): what the network
// sends is split into data and the telnet layer's own commands, and data
// for the network gets its IAC bytes doubled. We want no option at all:
// every DO is answered WONT and every WILL DONT, sub-negotiations are
// skipped. CR is the line end both ways; nothing but telnet's own bytes
// is changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

namespace telnet {
constexpr uint8_t IAC = 255;  // interpret as command
constexpr uint8_t DONT = 254;
constexpr uint8_t DO = 253;
constexpr uint8_t WONT = 252;
constexpr uint8_t WILL = 251;
constexpr uint8_t SB = 250;  // sub-negotiation begins
constexpr uint8_t SE = 240;  // sub-negotiation ends
constexpr uint8_t CR = 13;
constexpr uint8_t NUL = 0;
}  // namespace telnet

// Reads the network's byte stream. Keeps its state between calls, so a
// command split across two reads is still understood.
class TelnetDecoder {
 public:
  // Appends the data in `in` to `data` and the answers the far end is
  // owed to `reply`.
  void decode(const uint8_t* in, size_t n, std::string& data, std::string& reply);
  // Forgets a command half read (a new connection, or binary mode ended).
  void reset() { state_ = State::data; }

 private:
  enum class State {
    data,
    cr,       // after CR: a NUL that follows is telnet's, not data
    iac,      // after IAC
    option,   // after IAC DO/DONT/WILL/WONT, waiting for the option
    sub,      // inside IAC SB ... IAC SE
    sub_iac,  // IAC inside a sub-negotiation
  };
  State state_ = State::data;
  uint8_t verb_ = 0;
};

// Appends `in` to `out` with every IAC doubled.
void telnet_escape(const uint8_t* in, size_t n, std::string& out);

}  // namespace host
