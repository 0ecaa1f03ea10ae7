#include "host/tnc/telnet_codec.h"

namespace host {

using namespace telnet;

void TelnetDecoder::decode(const uint8_t* in, size_t n, std::string& data, std::string& reply) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case State::cr:
        state_ = State::data;
        if (b == NUL) break;  // CR NUL is how telnet writes a bare CR
        [[fallthrough]];
      case State::data:
        if (b == IAC) {
          state_ = State::iac;
        } else {
          data.push_back(static_cast<char>(b));
          if (b == CR) state_ = State::cr;
        }
        break;
      case State::iac:
        if (b == IAC) {
          data.push_back(static_cast<char>(IAC));
          state_ = State::data;
        } else if (b == DO || b == DONT || b == WILL || b == WONT) {
          verb_ = b;
          state_ = State::option;
        } else if (b == SB) {
          state_ = State::sub;
        } else if (b >= SE) {
          state_ = State::data;  // NOP, GA, AYT and the like: nothing to do
        } else {
          // Not a telnet command: a peer that does not double its FFh
          // bytes. Both are data; dropping them would lose some of it.
          data.push_back(static_cast<char>(IAC));
          data.push_back(static_cast<char>(b));
          state_ = b == CR ? State::cr : State::data;
        }
        break;
      case State::option:
        // Refusals only; WONT and DONT agree with how things are and want
        // no answer, which also keeps two refusing ends from looping.
        if (verb_ == DO || verb_ == WILL) {
          reply.push_back(static_cast<char>(IAC));
          reply.push_back(static_cast<char>(verb_ == DO ? WONT : DONT));
          reply.push_back(static_cast<char>(b));
        }
        state_ = State::data;
        break;
      case State::sub:
        if (b == IAC) state_ = State::sub_iac;
        break;
      case State::sub_iac:
        state_ = b == SE ? State::data : State::sub;
        break;
    }
  }
}

void telnet_escape(const uint8_t* in, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<char>(in[i]));
    if (in[i] == IAC) out.push_back(static_cast<char>(IAC));
  }
}

}  // namespace host
