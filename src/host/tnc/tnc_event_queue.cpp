/*
 * Keeps link events in arrival order and hands them to a TncLinkEvents one by one, joining
 * neighbouring runs of data and cutting them to the caller's byte limit. data_bytes_ follows the
 * data still queued through adding, partial delivery and clearing. The queue is brought up to date
 * before each callback runs, so a callback may add to it or clear it.
 */
#include "host/tnc/tnc_event_queue.h"

#include <algorithm>
#include <utility>

namespace host {

void TncEventQueue::push(Kind kind, std::string text, std::string line) {
  events_.push_back(Event{kind, std::move(text), std::move(line)});
}

void TncEventQueue::data(const uint8_t* data, size_t n) {
  if (n == 0) return;
  // Joined to the data before, so delivery need not go frame by frame.
  if (!events_.empty() && events_.back().kind == Kind::data)
    events_.back().text.append(reinterpret_cast<const char*>(data), n);
  else
    push(Kind::data, std::string(reinterpret_cast<const char*>(data), n));
  data_bytes_ += n;
}

void TncEventQueue::clear() {
  events_.clear();
  data_bytes_ = 0;
}

void TncEventQueue::deliver(TncLinkEvents& events, size_t max_data) {
  while (!events_.empty()) {
    Event& e = events_.front();
    if (e.kind == Kind::data) {
      // Later events wait behind unsent data: with 10 bytes queued before a disconnect and a limit
      // of 4, this call hands over 4 bytes and the disconnect stays for a later one.
      if (max_data == 0) return;
      const size_t n = std::min(max_data, e.text.size());
      const std::string part = e.text.substr(0, n);
      e.text.erase(0, n);
      data_bytes_ -= n;
      max_data -= n;
      if (e.text.empty()) events_.pop_front();
      events.link_data(reinterpret_cast<const uint8_t*>(part.data()), part.size());
      continue;
    }
    Event taken = std::move(e);
    events_.pop_front();
    switch (taken.kind) {
      case Kind::connected:
        events.link_connected();
        break;
      case Kind::incoming:
        events.link_incoming(taken.text);
        break;
      case Kind::disconnected:
        events.link_disconnected(taken.text);
        break;
      case Kind::heard:
        events.link_heard(taken.text, taken.line);
        break;
      case Kind::data:
        break;
    }
  }
}

}  // namespace host
