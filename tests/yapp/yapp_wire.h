// The far end of a YAPP transfer for the program tests, written from the
// wire format: packet builders, and two reactive peers that answer on a
// MemoryLine as the program sends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/memory_line.h"

namespace yapp_wire {

inline const std::string CANCEL("\x18\x06" "Abort\r", 8);
inline const std::string SEND_INIT("\x05\x01", 2);
inline const std::string RECEIVE_READY("\x06\x01", 2);
inline const std::string RECEIVE_FILE("\x06\x02", 2);
inline const std::string END_OF_FILE("\x03\x01", 2);
inline const std::string ACK_END_OF_FILE("\x06\x03", 2);
inline const std::string END_OF_TRANSFER("\x04\x01", 2);
inline const std::string ACK_END_OF_TRANSFER("\x06\x04", 2);

inline std::string size_text(long size) {
  char text[24];
  std::snprintf(text, sizeof text, "%6ld", size);
  return text;
}

// SOH, length, name, 00h, size, 00h, then `extra` (a date field, say).
inline std::string header(const std::string& name, long size, const std::string& extra = "") {
  std::string body = name + std::string(1, '\0') + size_text(size) + std::string(1, '\0') + extra;
  return std::string(1, '\x01') + static_cast<char>(body.size() & 0xFF) + body;
}

// Data packets of `per_packet` bytes (256 gives the length byte 0).
inline std::string packets(const std::string& data, size_t per_packet = 255) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += per_packet) {
    const std::string piece = data.substr(i, per_packet);
    out += '\x02';
    out += static_cast<char>(piece.size() & 0xFF);
    out += piece;
  }
  return out;
}

// Bytes 0..255 over and over, with a twist so that packets differ.
inline std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Plays the sending side against the program's receiver: offers at once,
// then answers each of the program's replies with the next step.
class Sender {
 public:
  std::string head;                    // after receive-ready
  std::string body;                    // after receive-file: data and end-of-file
  std::string ending = END_OF_TRANSFER;  // after ack-end-of-file

  // A well-behaved sender of `data` under `name`.
  void file(const std::string& name, const std::string& data, size_t per_packet = 255) {
    head = header(name, static_cast<long>(data.size()));
    body = packets(data, per_packet) + END_OF_FILE;
  }
  void attach(test::MemoryLine& line) {
    line.push(SEND_INIT);
    line.on_send = [this](test::MemoryLine& l, uint8_t b) { on_byte(l, b); };
  }

 private:
  void on_byte(test::MemoryLine& line, uint8_t b) {
    const uint8_t prev = last_;
    last_ = b;
    if (prev != 0x06) return;
    if (b == 0x01) line.push(head);
    if (b == 0x02) line.push(body);
    if (b == 0x03) line.push(ending);
  }
  uint8_t last_ = 0;
};

// Plays the receiving side against the program's sender: parses all that
// the program sends and answers each step (or as a test scripts it).
class Receiver {
 public:
  enum Stage { init, header_seen, first_data, end_of_file, end_of_transfer };
  // What to answer at each stage; missing means the right answer, an
  // empty string silence.
  std::map<Stage, std::string> replies;
  // Runs after each stage's answer, and at the first data packet: a test
  // types a key there. It runs as the program sends the stage's last byte,
  // so an answer pushed here reaches the ring together with the key.
  std::function<void(Stage)> at_stage;

  std::string name;       // from the header
  std::string size_field; // the header's bytes after the name's 00h
  int header_length = -1; // the header's length byte
  std::string data;
  std::vector<int> packet_lengths;
  int cancels = 0;        // complete cancel packets seen
  std::string stray;      // bytes that fit no packet

  void attach(test::MemoryLine& line) {
    line.on_send = [this](test::MemoryLine& l, uint8_t b) {
      buf_.push_back(static_cast<char>(b));
      while (parse(l)) {
      }
    };
  }

 private:
  void reply(test::MemoryLine& line, Stage stage, const std::string& right) {
    auto it = replies.find(stage);
    line.push(it == replies.end() ? right : it->second);
    if (at_stage) at_stage(stage);
  }

  // Takes one packet from the front of buf_ when it is complete.
  bool parse(test::MemoryLine& line) {
    if (buf_.empty()) return false;
    const uint8_t kind = static_cast<uint8_t>(buf_[0]);
    size_t used = 0;
    if (kind == 0x05 || kind == 0x03 || kind == 0x04) {
      if (buf_.size() < 2) return false;
      used = 2;
      if (buf_[1] != '\x01') {
        stray += buf_.substr(0, 2);
      } else if (kind == 0x05) {
        reply(line, init, RECEIVE_READY);
      } else if (kind == 0x03) {
        reply(line, end_of_file, ACK_END_OF_FILE);
      } else {
        reply(line, end_of_transfer, ACK_END_OF_TRANSFER);
      }
    } else if (kind == 0x01 || kind == 0x02) {
      if (buf_.size() < 2) return false;
      const size_t n = static_cast<uint8_t>(buf_[1]) == 0 ? 256 : static_cast<uint8_t>(buf_[1]);
      if (buf_.size() < 2 + n) return false;
      used = 2 + n;
      const std::string body = buf_.substr(2, n);
      if (kind == 0x01) {
        header_length = static_cast<uint8_t>(buf_[1]);
        const size_t end = body.find('\0');
        name = body.substr(0, end);
        size_field = end == std::string::npos ? "" : body.substr(end + 1);
        reply(line, header_seen, RECEIVE_FILE);
      } else {
        data += body;
        packet_lengths.push_back(static_cast<int>(n));
        if (packet_lengths.size() == 1 && at_stage) at_stage(first_data);
      }
    } else if (kind == 0x18) {
      if (buf_.size() < CANCEL.size()) return false;
      used = CANCEL.size();
      if (buf_.compare(0, used, CANCEL) == 0)
        ++cancels;
      else
        stray += buf_.substr(0, used);
    } else {
      used = 1;
      stray += buf_[0];
    }
    buf_.erase(0, used);
    return true;
  }
  std::string buf_;
};

}  // namespace yapp_wire
