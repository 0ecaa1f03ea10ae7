// What a radio link has to report, kept in order until the interpreter
// takes it (TncLink::deliver), so that a link may learn of it at any
// point of its own work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "host/tnc/tnc_link.h"

namespace host {

class TncEventQueue {
 public:
  void connected() { push(Kind::connected, {}); }
  void incoming(const std::string& call) { push(Kind::incoming, call); }
  void disconnected(const std::string& reason) { push(Kind::disconnected, reason); }
  void heard(const std::string& call, const std::string& line) {
    push(Kind::heard, call, line);
  }
  void data(const uint8_t* data, size_t n);

  bool empty() const { return events_.empty(); }
  // Bytes of station data waiting.
  size_t data_bytes() const { return data_bytes_; }
  // Everything but data beyond `max_data` bytes, in order.
  void deliver(TncLinkEvents& events, size_t max_data);
  void clear();

 private:
  enum class Kind { connected, incoming, data, disconnected, heard };
  struct Event {
    Kind kind;
    std::string text;  // call, reason or data
    std::string line;  // heard: the monitor line
  };
  void push(Kind kind, std::string text, std::string line = {});

  std::deque<Event> events_;
  size_t data_bytes_ = 0;
};

}  // namespace host
