/*
 * Turns frames into bytes and back: a fixed header with port, kind, pid, two call fields and the
 * data length, then the data. Decoder collects chunks of any size in feed(), and next() takes out
 * one frame per call, so it is called until it returns nothing. A length above kMaxData ends
 * decoding for good.
 */
#include "host/tnc/agw_codec.h"

#include <algorithm>

namespace host::agw {

namespace {

void put_call(const std::string& call, std::vector<uint8_t>& out) {
  // At most kCallField - 1 characters are kept, so the field ends in at least one zero.
  const size_t n = std::min(call.size(), kCallField - 1);
  out.insert(out.end(), call.begin(), call.begin() + static_cast<long>(n));
  out.insert(out.end(), kCallField - n, 0);
}

std::string get_call(const uint8_t* field) {
  size_t n = 0;
  while (n < kCallField && field[n] != 0) ++n;
  std::string call(reinterpret_cast<const char*>(field), n);
  while (!call.empty() && call.back() == ' ') call.pop_back();
  return call;
}

uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void encode(const Frame& f, std::vector<uint8_t>& out) {
  out.push_back(f.port);
  out.insert(out.end(), 3, 0);
  out.push_back(static_cast<uint8_t>(f.kind));
  out.push_back(0);
  out.push_back(f.pid);
  out.push_back(0);
  put_call(f.from, out);
  put_call(f.to, out);
  const uint32_t n = static_cast<uint32_t>(f.data.size());
  // Low byte first: a length of 300 goes out as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), 4, 0);
  out.insert(out.end(), f.data.begin(), f.data.end());
}

std::vector<uint8_t> encode_via(const std::vector<std::string>& via) {
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(via.size()));
  for (const std::string& call : via) put_call(call, out);
  return out;
}

bool Decoder::feed(const uint8_t* data, size_t n) {
  if (broken_) return false;
  if (at_ > 0 && at_ == buf_.size()) {
    buf_.clear();
    at_ = 0;
  }
  buf_.insert(buf_.end(), data, data + n);
  return true;
}

std::optional<Frame> Decoder::next() {
  if (broken_ || buf_.size() - at_ < kHeaderSize) return std::nullopt;
  const uint8_t* h = buf_.data() + at_;
  const uint32_t len = get_le32(h + 28);
  // Checked before waiting for the data: with a wrong length the start of the next header cannot
  // be found.
  if (len > kMaxData) {
    broken_ = true;
    return std::nullopt;
  }
  if (buf_.size() - at_ < kHeaderSize + len) return std::nullopt;
  Frame f;
  f.port = h[0];
  f.kind = static_cast<char>(h[4]);
  f.pid = h[6];
  f.from = get_call(h + 8);
  f.to = get_call(h + 18);
  f.data.assign(h + kHeaderSize, h + kHeaderSize + len);
  at_ += kHeaderSize + len;
  // Taken bytes are dropped only beyond 64 KiB, which spares moving the rest down after each
  // frame. The erase invalidates h, so the frame is filled in first.
  if (at_ > 64 * 1024) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(at_));
    at_ = 0;
  }
  return f;
}

}  // namespace host::agw
