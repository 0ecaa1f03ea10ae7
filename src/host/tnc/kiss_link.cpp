/*
 * Drives an AX.25 link by hand from single calls: nearly every public entry ends in service(),
 * which takes the TNC's news, feeds received bytes through the decoder to the link, ticks the link
 * and writes what gathered. Outgoing frames come back from the link through send_frame() into
 * out_, which is written at the end of the pass. News for the interpreter waits in events_ until
 * deliver(). A connect request waits in next_connect_ until the old link is disconnected, and each
 * new connection starts on a new link.
 */
#include "host/tnc/kiss_link.h"

#include <algorithm>
#include <utility>

#include "host/line/line_error.h"
#include "host/line/line_serial.h"
#include "host/line/line_tcp.h"
#include "host/tnc/tnc_monitor.h"

namespace host {

namespace {

constexpr uint8_t kPort = 0;
// Station data waiting for the terminal beyond which the link tells the
// peer it is busy (RNR).
constexpr size_t kRxHigh = 16 * 1024;
// What send() takes while no link is up (and drops).
constexpr size_t kIdleRoom = 4096;

ax25::Address address_or_nocall(const std::string& call) {
  std::optional<ax25::Address> a = ax25::address_parse(call);
  return a ? *a : *ax25::address_parse("NOCALL");
}

// One bad call spoils the whole list, so a frame is never sent over part of a path. An empty list
// gives an empty path, not nullopt.
std::optional<std::vector<ax25::Address>> addresses(const std::vector<std::string>& calls) {
  std::vector<ax25::Address> out;
  for (const std::string& c : calls) {
    std::optional<ax25::Address> a = ax25::address_parse(c);
    if (!a) return std::nullopt;
    out.push_back(*a);
  }
  return out;
}

}  // namespace

std::unique_ptr<KissLink> KissLink::over_tcp(const std::string& host, uint16_t port,
                                             std::function<void()> notify) {
  // Host and port are captured by value, because the transport calls the opener again after a
  // loss, long after this function has returned.
  return std::make_unique<KissLink>(
      [host, port](const LineCallbacks& cb) { return TcpLine::open(host, port, cb); },
      endpoint_text(host, port), std::move(notify));
}

std::unique_ptr<KissLink> KissLink::over_device(const std::string& path,
                                                std::function<void()> notify) {
  return std::make_unique<KissLink>(
      [path](const LineCallbacks& cb) { return SerialLine::open(path, cb); }, path,
      std::move(notify));
}

// me_ is read from settings_, so settings_ must stay declared before it. The link takes *this as
// both output and event sink, so it is made in the body, once the members exist.
KissLink::KissLink(TncTransport::Opener open, std::string where, std::function<void()> notify)
    : where_(std::move(where)),
      notify_(std::move(notify)),
      me_(address_or_nocall(settings_.mycall)),
      transport_(std::move(open), [this] { notify_(); }),
      timer_([this] { notify_(); }) {
  new_link();
}

KissLink::~KissLink() {
  // A second disconnect sends DISC at once, so the peer is not left
  // waiting for its own timers to run out.
  const int64_t now = tnc_now_ms();
  link_->disconnect(now);
  link_->disconnect(now);
  if (Line* line = transport_.line()) tnc_write(*line, out_);
}

// Scales the user's units to milliseconds: frack 3 gives 3000, resptime 5 gives 500, check 30
// gives 300000 and txdelay 30 gives 300.
ax25::LinkParams KissLink::link_params() const {
  ax25::LinkParams p;
  p.paclen = settings_.paclen;
  p.maxframe = settings_.maxframe;
  p.frack_ms = settings_.frack * 1000;
  p.retry = settings_.retry;
  p.resptime_ms = settings_.resptime * 100;
  p.check_ms = settings_.check * 10000;
  p.bit_rate = settings_.hbaud;
  p.txdelay_ms = settings_.txdelay * 10;
  return p;
}

void KissLink::new_link() {
  link_ = std::make_unique<ax25::Link>(me_, link_params(), *this, *this);
  link_->set_accept_incoming(settings_.conok);
  // A new link starts unheld, so the flag must say so too; service() then sees the difference and
  // holds it again if the terminal is still full.
  link_held_ = false;
  session_ = false;
  user_ended_ = false;
  tx_.clear();
}

// ---- the interpreter's side ------------------------------------------------------

void KissLink::configure(const TncSettings& settings) {
  // Compared before settings_ is overwritten, otherwise no change would ever be seen.
  const bool kiss_params_changed = settings.txdelay != settings_.txdelay ||
                                   settings.persist != settings_.persist ||
                                   settings.slottime != settings_.slottime;
  settings_ = settings;
  const ax25::Address me = address_or_nocall(settings_.mycall);
  if (!me.same_station(me_)) {
    me_ = me;
    // A link in use keeps the call it was made with.
    if (link_->state() == ax25::LinkState::disconnected) new_link();
  }
  link_->set_params(link_params());
  link_->set_accept_incoming(settings_.conok);
  if (kiss_params_changed) send_kiss_params();
  service();
}

void KissLink::set_speed(uint32_t bits_per_second) {
  speed_ = bits_per_second;
  if (Line* line = transport_.line()) line->set_speed(speed_);
}

void KissLink::connect(const std::string& call, const std::vector<std::string>& via) {
  std::optional<ax25::Address> dest = ax25::address_parse(call);
  std::optional<std::vector<ax25::Address>> path = addresses(via);
  if (!dest || !path) {
    events_.disconnected("cannot call " + call + ": not a callsign");
    notify_();
    return;
  }
  // A later request replaces one still waiting. If the old link is winding down, start_connect()
  // leaves it here and service() tries again on each pass.
  next_connect_ = std::make_pair(*dest, *path);
  start_connect(tnc_now_ms());
  service();
}

void KissLink::start_connect(int64_t now) {
  if (!next_connect_ || link_->state() != ax25::LinkState::disconnected) return;
  if (!transport_.line()) {
    if (transport_.first_try()) return;  // once the TNC answers
    next_connect_.reset();
    const std::string why = transport_.last_error();
    events_.disconnected("no KISS TNC at " + where_ + (why.empty() ? "" : " (" + why + ")") +
                         "; is it running or plugged in? KAVOT keeps trying to reach it");
    return;
  }
  auto [dest, path] = *next_connect_;
  next_connect_.reset();
  new_link();  // with the call MYCALL names now
  link_->connect(dest, path, now);
}

void KissLink::disconnect() {
  const int64_t now = tnc_now_ms();
  next_connect_.reset();
  if (link_->state() != ax25::LinkState::disconnected) {
    // Set before the link is told, since the link may report its end from inside the call, and
    // link_disconnected() must already know to stay silent.
    user_ended_ = true;
    session_ = false;
    link_->disconnect(now);
  }
  events_.clear();
  service();
}

// Without a session everything counts as taken and is dropped, so the caller never stalls.
// Otherwise the return may be short: with room for 100, a send of 300 takes 100.
size_t KissLink::send(const uint8_t* data, size_t n) {
  if (!session_) return n;
  const size_t take = std::min(n, tx_room());
  tx_.append(reinterpret_cast<const char*>(data), take);
  tx_last_ = tnc_now_ms();
  hand_over(false, tx_last_);
  return take;
}

size_t KissLink::tx_room() {
  if (!session_) return kIdleRoom;
  const size_t room = link_->tx_room();
  // Gathered bytes will need the link's room as well: 1000 free with 60 gathered leaves 940. The
  // test keeps the unsigned difference from wrapping.
  return room > tx_.size() ? room - tx_.size() : 0;
}

void KissLink::hand_over(bool all, int64_t now) {
  if (tx_.empty() || !session_) return;
  // The lower bound keeps the division below from dividing by zero.
  const size_t paclen = static_cast<size_t>(std::clamp(settings_.paclen, 1, 256));
  // Whole frames only, unless all is set: with paclen 128, 300 gathered bytes give 256 now and 44
  // stay for a flush or the gather time.
  size_t n = all ? tx_.size() : tx_.size() / paclen * paclen;
  if (n == 0) return;
  n = link_->send(reinterpret_cast<const uint8_t*>(tx_.data()), n, now);
  // Removes only what the link accepted; the rest is offered again later.
  tx_.erase(0, n);
}

void KissLink::flush() {
  hand_over(true, tnc_now_ms());
  service();
}

void KissLink::hold(bool held) {
  held_ = held;
  service();
}

// The UI frame goes straight to the TNC and bypasses the link, so it needs no connection. An
// unusable address drops it silently.
void KissLink::send_unproto(const uint8_t* data, size_t n) {
  std::optional<ax25::Address> dest = ax25::address_parse(settings_.unproto);
  std::optional<std::vector<ax25::Address>> path = addresses(settings_.unproto_via);
  if (!dest || !path) return;
  ax25::Frame f;
  f.dest = *dest;
  f.src = me_;
  f.digis = *path;
  f.command = true;
  f.type = ax25::FrameType::UI;
  f.info.assign(data, data + n);
  send_frame(f);
  service();
}

bool KissLink::pending() {
  service();
  return !events_.empty();
}

void KissLink::deliver(TncLinkEvents& events, size_t max_data) {
  service();
  events_.deliver(events, max_data);
  service();  // room made: the peer may send again
}

// ---- the link layer's side ---------------------------------------------------------

void KissLink::send_frame(const ax25::Frame& f) {
  kiss::encode_data(kPort, ax25::frame_encode(f), out_);
}

void KissLink::link_connected(const ax25::Address& peer, bool incoming) {
  if (user_ended_) return;
  session_ = true;
  if (incoming)
    events_.incoming(ax25::address_text(peer));
  else
    events_.connected();
}

void KissLink::link_data(const uint8_t* data, size_t n) {
  if (session_) events_.data(data, n);
}

void KissLink::link_disconnected(ax25::DisconnectReason reason) {
  // Read before the flags are cleared, as it decides whether the interpreter hears of this end.
  const bool told = !user_ended_;
  session_ = false;
  user_ended_ = false;
  if (!told) return;  // the user ended it and heard so then
  switch (reason) {
    case ax25::DisconnectReason::local:
      break;
    case ax25::DisconnectReason::peer_disc:
      events_.disconnected("");
      break;
    case ax25::DisconnectReason::busy:
      events_.disconnected(ax25::address_text(link_->peer()) + " busy");
      break;
    default:
      events_.disconnected(ax25::disconnect_reason_text(reason));
      break;
  }
}

// ---- the TNC ----------------------------------------------------------------------

void KissLink::send_kiss_params() {
  // Clamps rather than truncates: 300 becomes 255, where a plain cast would give 44.
  auto byte = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  kiss::encode_param(kPort, kiss::Command::txdelay, byte(settings_.txdelay), out_);
  kiss::encode_param(kPort, kiss::Command::persist, byte(settings_.persist), out_);
  kiss::encode_param(kPort, kiss::Command::slottime, byte(settings_.slottime), out_);
}

void KissLink::on_open(Line& line) {
  // Half a frame from the previous connection must not be joined to the first bytes of this one.
  decoder_.reset();
  fresh_after_ = tnc_now_ms() + kStaleMs;
  if (speed_ != 0) line.set_speed(speed_);
  send_kiss_params();
}

// The peer and the flags are read before new_link() replaces the link and clears them. A call
// still being set up is reported like a session, but one the user has already ended is not.
void KissLink::on_lost(const std::string& reason) {
  out_.clear();
  const bool was_on = link_->state() != ax25::LinkState::disconnected;
  const std::string peer = ax25::address_text(link_->peer());
  const bool told = session_ || (was_on && !user_ended_);
  next_connect_.reset();
  new_link();
  if (told)
    events_.disconnected("lost the KISS TNC at " + where_ + " (" + reason +
                         "): the connection to " + peer +
                         " has ended, and what was not yet sent is lost; KAVOT reconnects to the "
                         "TNC by itself when it is back");
}

void KissLink::on_kiss(const kiss::Received& r, int64_t now) {
  if (r.port != kPort || r.command != kiss::Command::data || now < fresh_after_) return;
  ax25::Frame f;
  const ax25::DecodeError e = ax25::frame_decode(r.data, r.n, f);
  // A frame with an unknown control field still goes on to the monitor and the link; other decode
  // errors are only counted.
  if (e != ax25::DecodeError::none && e != ax25::DecodeError::unknown_control) {
    ++bad_frames_;
    return;
  }
  // Our own frames, repeated by a digipeater, are not reported as heard.
  if (!f.src.same_station(me_)) events_.heard(ax25::address_text(f.src), tnc_monitor_line(f));
  if (ax25::frame_is_for(f, me_)) link_->receive(f, now);
}

void KissLink::service() {
  const int64_t now = tnc_now_ms();
  Line* line = transport_.line();
  // The loss is handled before the opening: on_lost() empties out_, and would otherwise discard
  // the parameters on_open() has just queued.
  if (std::optional<std::string> lost = transport_.take_lost()) on_lost(*lost);
  if (line && transport_.take_opened()) on_open(*line);
  if (line) {
    uint8_t buf[4096];
    const bool full = held_ || events_.data_bytes() >= kRxHigh;
    // Frames are still read while full: acknowledgements must get
    // through; the link answers I frames with RNR and drops them.
    for (size_t k; (k = line->receive(buf, sizeof buf)) > 0;)
      decoder_.feed(buf, k, [this, now](const kiss::Received& r) { on_kiss(r, now); });
    if (full != link_held_) {
      link_held_ = full;
      link_->hold(full, now);
    }
  }
  if (!tx_.empty() && now - tx_last_ >= kGatherMs) hand_over(true, now);
  link_->tick(now);
  // Comes after the tick, which may have ended the old link and so freed the way for a waiting
  // connect.
  if (link_->state() == ax25::LinkState::disconnected) start_connect(now);
  if (line && !out_.empty()) tnc_write(*line, out_);
  std::optional<int64_t> wake = link_->next_deadline();
  // The earlier time wins: last byte at 1000 and link deadline 1500 wake at 1020.
  if (!tx_.empty()) wake = std::min(wake.value_or(tx_last_ + kGatherMs), tx_last_ + kGatherMs);
  // Bytes still unwritten are tried again in 10 ms. The timer only calls notify_; the work is done
  // when the owner next calls in.
  if (!out_.empty()) wake = now + 10;
  timer_.arm(wake);
}

}  // namespace host
