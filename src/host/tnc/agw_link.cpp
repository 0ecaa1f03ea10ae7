/*
 * Drives one AX.25 connection at a time through an AGW server, turning TNC commands into frames
 * and the server's frames into queued events. Commands append to out_ through put(), and service()
 * does the exchange: it notices a lost or new server connection, registers the own call, reads and
 * dispatches frames, lets pump_data() send and poll, writes out_ and arms the timer. The transport
 * and the timer just run notify_; the state moves on when the owner calls in, for instance through
 * pending() or deliver(). A connection being closed lives on in draining_ while state_ is already
 * idle.
 */
#include "host/tnc/agw_link.h"

#include <algorithm>
#include <utility>

#include "host/line/line_error.h"
#include "host/line/line_tcp.h"
#include "host/tnc/ax25/ax25_frame.h"
#include "host/tnc/tnc_monitor.h"

namespace host {

namespace {

constexpr uint8_t kPidText = 0xF0;
// Station data waiting for the terminal beyond which the server's
// connection is not read, so that the server (and the air) waits.
constexpr size_t kRxHigh = 16 * 1024;

std::string text_of(const std::vector<uint8_t>& data) {
  return std::string(data.begin(), data.end());
}

// The call after "Station " (or "With ") in a server's status text, e.g.
// "*** CONNECTED With Station N0BBS\r".
std::string call_in(const std::string& text) {
  // "Station " has to be tried first: in "CONNECTED With Station N0BBS" a search for "With " would
  // yield "Station" as the call. An empty result makes on_frame() fall back to the calls in the
  // header.
  for (const char* marker : {"Station ", "With "}) {
    size_t at = text.find(marker);
    if (at == std::string::npos) continue;
    at += std::string(marker).size();
    size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != ' ' &&
           text[end] != 0)
      ++end;
    if (end > at) return text.substr(at, end - at);
  }
  return {};
}

uint32_t le32(const std::vector<uint8_t>& d) {
  // A short body counts as 0, so a truncated Y answer reads as nothing outstanding. Bytes 2C 01 00
  // 00 give 300.
  if (d.size() < 4) return 0;
  return static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
         static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
}

}  // namespace

AgwLink::AgwLink(std::string host, uint16_t port, std::function<void()> notify)
    : AgwLink(
          [host, port](const LineCallbacks& cb) { return TcpLine::open(host, port, cb); },
          endpoint_text(host, port), std::move(notify)) {}

AgwLink::AgwLink(TncTransport::Opener open, std::string where, std::function<void()> notify)
    : where_(std::move(where)),
      notify_(std::move(notify)),
      transport_(std::move(open), [this] { notify_(); }),
      timer_([this] { notify_(); }) {}

AgwLink::~AgwLink() {
  // A station left connected would wait for us until its own timers ran
  // out; the server drops what it had not sent.
  if (state_ != State::idle) hang_up(peer_);
  if (!draining_.empty()) hang_up(draining_);
  if (Line* line = transport_.line()) tnc_write(*line, out_);
}

// ---- to the server -----------------------------------------------------------------

void AgwLink::put(char kind, const std::string& to, const std::vector<uint8_t>& data,
                  uint8_t pid) {
  agw::Frame f;
  f.kind = kind;
  f.pid = pid;
  // The sender is the call configured now, not the one in registered_; this is why service()
  // builds the frame that unregisters an old call by hand.
  f.from = settings_.mycall;
  f.to = to;
  f.data = data;
  agw::encode(f, out_);
}

void AgwLink::hang_up(const std::string& call) { put('d', call); }

void AgwLink::configure(const TncSettings& settings) {
  settings_ = settings;
  // Lets a changed call reach the server at once: service() sees that it differs from registered_
  // and swaps the registration.
  service();
}

void AgwLink::connect(const std::string& call, const std::vector<std::string>& via) {
  if (state_ != State::idle) return;
  service();
  peer_ = call;
  tx_.clear();
  if (abandoned_ == call) {
    // The server is still calling that station: wait for its answer.
    abandoned_.clear();
    // No second C is sent here; on_connected() accepts the late answer because state_ is
    // connecting and peer_ matches again.
    state_ = State::connecting;
    return;
  }
  state_ = State::connecting;
  outstanding_ = 0;
  if (!transport_.line()) {
    // While the first attempt to reach the server is undecided the state stays connecting, and
    // service() later either places the call or reports the failure. After that attempt a missing
    // server is reported at once.
    if (transport_.first_try()) {
      connect_waits_ = via;  // goes out once the server answers
      return;
    }
    state_ = State::idle;
    events_.disconnected(no_server_text());
    notify_();
    return;
  }
  this->call(via);
  service();
}

std::string AgwLink::no_server_text() const {
  const std::string why = transport_.last_error();
  return "no AGW server at " + where_ + (why.empty() ? "" : " (" + why + ")") +
         "; is it running? KAVOT keeps trying to reach it";
}

void AgwLink::call(const std::vector<std::string>& via) {
  // The same station is still draining from the last connection. Its hang-up is queued ahead of
  // the new call, so the server sees the two in that order.
  if (draining_ == peer_) {
    hang_up(draining_);
    draining_.clear();
  }
  if (via.empty())
    put('C', peer_);
  else
    put('v', peer_, agw::encode_via(via));
}

void AgwLink::disconnect() {
  const int64_t now = tnc_now_ms();
  if (state_ == State::connecting) {
    hang_up(peer_);  // servers that can, stop; Dire Wolf goes on (see above)
    // Remembered so that a late answer from this station is hung up or swallowed rather than taken
    // for a new call.
    abandoned_ = peer_;
  } else if (state_ == State::connected) {
    // There is room for one draining station, so an earlier one is hung up now, whether or not its
    // frames have gone out.
    if (!draining_.empty()) hang_up(draining_);
    // tx_ is kept: pump_data() goes on sending it to draining_, and the d follows when a Y answer
    // shows nothing left or kDrainMaxMs has passed. Setting next_poll_ to now makes the first
    // question due at once.
    draining_ = peer_;
    drain_until_ = now + kDrainMaxMs;
    next_poll_ = now;
  }
  state_ = State::idle;
  connect_waits_.reset();
  events_.clear();
  service();
}

size_t AgwLink::send(const uint8_t* data, size_t n) {
  // Without a connection the bytes are dropped but reported as taken, so a caller does not wait
  // for room that would never come.
  if (state_ != State::connected) return n;
  // The inner min keeps the subtraction from wrapping below zero. With 4000 bytes waiting, 96 of
  // 200 offered are taken. Nothing goes out here; the next service() sends it.
  const size_t take = std::min(n, kTxMax - std::min(kTxMax, tx_.size()));
  tx_.append(reinterpret_cast<const char*>(data), take);
  return take;
}

size_t AgwLink::tx_room() {
  if (state_ != State::connected) return kTxMax;
  return kTxMax - std::min(kTxMax, tx_.size());
}

void AgwLink::flush() { service(); }

void AgwLink::hold(bool held) {
  held_ = held;
  // Reading stopped while held, so what has piled up on the line is fetched now.
  if (!held) service();
}

void AgwLink::send_unproto(const uint8_t* data, size_t n) {
  if (!transport_.line()) return;
  std::vector<uint8_t> body;
  if (settings_.unproto_via.empty()) {
    body.assign(data, data + n);
    put('M', settings_.unproto, body, kPidText);
  } else {
    // The via block must come before the text: with one digipeater it is 11 bytes, the count and
    // one call field.
    body = agw::encode_via(settings_.unproto_via);
    body.insert(body.end(), data, data + n);
    put('V', settings_.unproto, body, kPidText);
  }
  service();
}

void AgwLink::pump_data(int64_t now) {
  const std::string& to = state_ == State::connected ? peer_ : draining_;
  if (state_ != State::connected && draining_.empty()) return;
  // The lower bound keeps each block from being empty, and a negative setting from becoming a huge
  // size_t.
  const size_t paclen = static_cast<size_t>(std::clamp(settings_.paclen, 1, 256));
  while (!tx_.empty() && outstanding_ < kOutstandingMax) {
    const size_t n = std::min(paclen, tx_.size());
    put('D', to, std::vector<uint8_t>(tx_.begin(), tx_.begin() + static_cast<long>(n)), kPidText);
    tx_.erase(0, n);
    ++outstanding_;
    ++sent_since_poll_;
  }
  const bool unsure = outstanding_ > 0 || !tx_.empty() || !draining_.empty();
  // One question at a time: poll_out_ stays set until the Y answer arrives, and that answer also
  // sets the time of the next.
  if (unsure && !poll_out_ && now >= next_poll_) {
    put('Y', to);
    poll_out_ = true;
    sent_since_poll_ = 0;
  }
  // Time is up: the hang-up goes out although frames may be outstanding, and the unsent bytes are
  // dropped so they cannot reach a later peer.
  if (!draining_.empty() && now >= drain_until_) {
    hang_up(draining_);
    draining_.clear();
    tx_.clear();
  }
}

// ---- from the server ---------------------------------------------------------------

void AgwLink::on_open(Line&) {
  // Set here so that the comparison in service(), which follows at once, does not register the
  // same call twice.
  registered_ = settings_.mycall;
  put('X', "");
  put('k', "");  // raw frames, for MONITOR and MHEARD
}

std::string AgwLink::lost_text(const std::string& reason) const {
  return "lost the AGW server at " + where_ + " (" + reason + "): the connection to " + peer_ +
         " has ended, and what was not yet sent is lost; KAVOT reconnects to the server by "
         "itself when it is back";
}

void AgwLink::on_lost(const std::string& reason) {
  if (state_ != State::idle) events_.disconnected(lost_text(reason));
  connect_waits_.reset();
  state_ = State::idle;
  registered_.clear();
  abandoned_.clear();
  draining_.clear();
  tx_.clear();
  out_.clear();
  outstanding_ = 0;
  poll_out_ = false;
  // A fresh decoder, since half a frame from the old connection would put the new stream out of
  // step.
  decoder_ = agw::Decoder();
}

void AgwLink::on_connected(const std::string& remote, bool incoming) {
  // Must come before the other tests: with state_ idle, an abandoned station's answer could
  // otherwise pass for an incoming call.
  if (remote == abandoned_) {
    abandoned_.clear();
    hang_up(remote);  // the user no longer wants it
    return;
  }
  if (state_ == State::connecting && remote == peer_) {
    state_ = State::connected;
    outstanding_ = 0;
    events_.connected();
    return;
  }
  if (incoming && state_ == State::idle && settings_.conok && remote != draining_) {
    state_ = State::connected;
    peer_ = remote;
    outstanding_ = 0;
    tx_.clear();
    events_.incoming(remote);
    return;
  }
  hang_up(remote);  // busy, or not taking calls
}

void AgwLink::on_disconnected(const std::string& remote, bool retryout) {
  if (remote == abandoned_) {
    abandoned_.clear();
    return;
  }
  // The user was told of the end when the drain began, so no event is raised; what was left in tx_
  // has nowhere to go.
  if (remote == draining_) {
    draining_.clear();
    tx_.clear();
    return;
  }
  if (remote != peer_ || state_ == State::idle) return;
  const bool was_connecting = state_ == State::connecting;
  state_ = State::idle;
  tx_.clear();
  if (retryout)
    events_.disconnected("retry count exceeded");
  else
    events_.disconnected(was_connecting ? peer_ + " busy" : "");
}

void AgwLink::on_frame(const agw::Frame& f) {
  // The station's call may stand in either field, so the one that is not our own is taken.
  const std::string remote = f.from == settings_.mycall ? f.to : f.from;
  switch (f.kind) {
    case 'C': {
      const std::string text = text_of(f.data);
      const std::string call = call_in(text);
      on_connected(call.empty() ? remote : call, text.find("CONNECTED To") != std::string::npos);
      break;
    }
    case 'd': {
      const std::string text = text_of(f.data);
      const std::string call = call_in(text);
      on_disconnected(call.empty() ? remote : call, text.find("RETRYOUT") != std::string::npos);
      break;
    }
    case 'D':
      if (state_ == State::connected && remote == peer_) events_.data(f.data.data(), f.data.size());
      break;
    case 'Y': {
      poll_out_ = false;
      next_poll_ = tnc_now_ms() + kPollMs;
      // What was sent after the question is outstanding too.
      outstanding_ = static_cast<int>(std::min<uint32_t>(le32(f.data), 1000)) + sent_since_poll_;
      if (!draining_.empty() && outstanding_ == 0 && tx_.empty()) {
        hang_up(draining_);
        draining_.clear();
      }
      break;
    }
    case 'K': {
      if (f.data.size() < 2) break;
      ax25::Frame frame;
      // The first data byte is not part of the AX.25 frame and is skipped. A frame with an unknown
      // control field still has its addresses decoded, so it is shown too.
      const ax25::DecodeError e = ax25::frame_decode(f.data.data() + 1, f.data.size() - 1, frame);
      if (e != ax25::DecodeError::none && e != ax25::DecodeError::unknown_control) break;
      const std::string call = ax25::address_text(frame.src);
      if (call != settings_.mycall) events_.heard(call, tnc_monitor_line(frame));
      break;
    }
    default:  // X (registered), versions, port information: nothing to do
      break;
  }
}

void AgwLink::service() {
  const int64_t now = tnc_now_ms();
  Line* line = transport_.line();
  if (std::optional<std::string> lost = transport_.take_lost()) on_lost(*lost);
  if (!line) {
    // The first attempt has failed with a connect still waiting, so the user hears of it now; the
    // transport keeps trying.
    if (connect_waits_ && !transport_.first_try()) {
      connect_waits_.reset();
      state_ = State::idle;
      events_.disconnected(no_server_text());
    }
    return;
  }
  if (transport_.take_opened()) on_open(*line);
  if (registered_ != settings_.mycall) {
    if (!registered_.empty()) {
      agw::Frame x;
      x.kind = 'x';
      x.from = registered_;
      agw::encode(x, out_);
    }
    registered_ = settings_.mycall;
    put('X', "");
  }
  if (connect_waits_) {
    call(*connect_waits_);
    connect_waits_.reset();
  }
  uint8_t buf[4096];
  // Leaving bytes unread is what slows the server down. The limit is tested before each read, so
  // the queue can pass kRxHigh by whatever that read completes.
  while (!held_ && events_.data_bytes() < kRxHigh) {
    const size_t k = line->receive(buf, sizeof buf);
    if (k == 0) break;
    if (!decoder_.feed(buf, k)) {
      transport_.drop("its stream is not the AGW protocol");
      on_lost("its stream is not the AGW protocol");
      return;
    }
    while (std::optional<agw::Frame> f = decoder_.next()) on_frame(*f);
  }
  // Runs after the reading so that a Y answer just received opens room for more D frames in the
  // same pass.
  pump_data(now);
  tnc_write(*line, out_);
  std::optional<int64_t> wake;
  // With a Y on its way no poll wake-up is needed. Otherwise the wake-up lies at least 1 ms ahead:
  // with now at 1000 and next_poll_ at 900 it is 1001.
  if (poll_out_ == false && (outstanding_ > 0 || !tx_.empty() || !draining_.empty()))
    wake = std::max(next_poll_, now + 1);
  if (!draining_.empty()) wake = std::min(wake.value_or(drain_until_), drain_until_);
  if (!out_.empty()) wake = now + 10;  // the line was full
  timer_.arm(wake);
}

bool AgwLink::pending() {
  service();
  return !events_.empty();
}

void AgwLink::deliver(TncLinkEvents& events, size_t max_data) {
  service();
  events_.deliver(events, max_data);
}

}  // namespace host
