/*
 * Turns frames into KISS byte sequences and back. Encoding appends to the caller's vector, so
 * several frames can be gathered in one buffer. Decoding takes one byte at a time and keeps its
 * state between feed() calls, so a frame may arrive in pieces; a damaged one is skipped up to the
 * next FEND.
 */
#include "host/tnc/ax25/kiss_codec.h"

namespace host::kiss {

namespace {

void put_escaped(uint8_t b, std::vector<uint8_t>& out) {
  if (b == FEND) {
    out.push_back(FESC);
    out.push_back(TFEND);
  } else if (b == FESC) {
    out.push_back(FESC);
    out.push_back(TFESC);
  } else {
    out.push_back(b);
  }
}

}  // namespace

void encode(uint8_t port, Command cmd, const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  out.push_back(FEND);
  // Return fills the whole octet, so the port is ignored. Other type octets need escaping too:
  // port 12 with command 0 gives 0xC0, which is FEND.
  if (cmd == Command::ret)
    out.push_back(0xFF);
  else
    put_escaped(static_cast<uint8_t>(((port & 0x0F) << 4) | (static_cast<uint8_t>(cmd) & 0x0F)),
                out);
  for (size_t i = 0; i < n; ++i) put_escaped(data[i], out);
  out.push_back(FEND);
}

void encode_data(uint8_t port, const std::vector<uint8_t>& frame, std::vector<uint8_t>& out) {
  encode(port, Command::data, frame.data(), frame.size(), out);
}

void encode_param(uint8_t port, Command cmd, uint8_t value, std::vector<uint8_t>& out) {
  encode(port, cmd, &value, 1, out);
}

void Decoder::reset() {
  state_ = State::hunt;
  buf_.clear();
}

void Decoder::feed(const uint8_t* data, size_t n, const Handler& handler) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    if (b == FEND) {
      if (state_ == State::escape) {
        ++stats_.bad_escape;  // FESC FEND: the frame is cut short
      } else if (state_ == State::in_frame && !buf_.empty()) {
        Received r;
        uint8_t type = buf_[0];
        if (type == 0xFF) {
          r.command = Command::ret;
        } else {
          r.port = type >> 4;
          r.command = static_cast<Command>(type & 0x0F);
        }
        // Points into buf_, which is cleared after the handler returns: the handler must copy what
        // it keeps.
        r.data = buf_.data() + 1;
        r.n = buf_.size() - 1;
        ++stats_.frames;
        handler(r);
      }
      buf_.clear();
      state_ = State::in_frame;
      continue;
    }
    switch (state_) {
      case State::hunt:
      case State::discard:
        break;
      case State::in_frame:
        if (b == FESC)
          state_ = State::escape;
        else
          append(b);
        break;
      case State::escape:
        if (b == TFEND || b == TFESC) {
          // Set before append(), which may move on to discard when the frame is too long.
          state_ = State::in_frame;
          append(b == TFEND ? FEND : FESC);
        } else {
          ++stats_.bad_escape;
          drop();
        }
        break;
    }
  }
}

// With max_frame_ 3, the type and three octets fit; a fifth drops the frame.
void Decoder::append(uint8_t b) {
  // The type octet comes on top of max_frame octets of data.
  if (buf_.size() > max_frame_) {
    ++stats_.oversize;
    drop();
    return;
  }
  buf_.push_back(b);
}

void Decoder::drop() {
  buf_.clear();
  state_ = State::discard;
}

}  // namespace host::kiss
