#include "host/tnc/ax25/ax25_link.h"

#include <algorithm>

namespace host::ax25 {

namespace {

uint8_t mod8(int v) { return static_cast<uint8_t>(v & 7); }
// How far `to` lies ahead of `from`, modulo 8.
int ahead(uint8_t from, uint8_t to) { return (to - from) & 7; }

// Octets a frame costs on the air beyond its own: the opening and closing
// flags and the FCS.
constexpr size_t hdlc_overhead = 4;

// Octets of a frame on the air before HDLC framing.
size_t frame_octets(const Frame& f) {
  return 7 * (2 + f.digis.size()) + 1 + (f.type == FrameType::I ? 1 + f.info.size() : 0);
}

}  // namespace

const char* disconnect_reason_text(DisconnectReason r) {
  switch (r) {
    case DisconnectReason::local:
      return "disconnected";
    case DisconnectReason::peer_disc:
      return "disconnected by the other station";
    case DisconnectReason::busy:
      return "busy";
    case DisconnectReason::peer_dm:
      return "link lost (the other station has no connection)";
    case DisconnectReason::retry_exceeded:
      return "retry count exceeded";
    case DisconnectReason::frmr:
      return "frame reject (protocol error)";
  }
  return "?";
}

Link::Link(const Address& me, const LinkParams& params, LinkOutput& out, LinkEvents& events)
    : me_(me), out_(out), events_(events) {
  me_.flag = false;
  set_params(params);
}

void Link::set_params(const LinkParams& p) {
  params_ = p;
  params_.paclen = std::clamp(p.paclen, 1, static_cast<int>(default_max_info));
  params_.maxframe = std::clamp(p.maxframe, 1, 7);
  params_.frack_ms = std::max(p.frack_ms, 1);
  params_.retry = std::clamp(p.retry, 0, 127);
  params_.resptime_ms = std::max(p.resptime_ms, 0);
  params_.check_ms = std::max(p.check_ms, 0);
  params_.bit_rate = std::max(p.bit_rate, 0);
  params_.txdelay_ms = std::max(p.txdelay_ms, 0);
}

// --- sending ---------------------------------------------------------------

int64_t Link::airtime_ms(size_t octets) const {
  if (params_.bit_rate <= 0) return 0;
  // Bit stuffing adds up to one bit in five; one in sixty-four is typical
  // of text and binary alike, and T1 has FRACK to spare.
  int64_t bits = static_cast<int64_t>(octets + hdlc_overhead) * 8 * 65 / 64;
  return (bits * 1000 + params_.bit_rate - 1) / params_.bit_rate;
}

void Link::emit(Frame& f, int64_t now_ms) {
  f.dest = peer_;
  f.src = me_;
  f.digis = path_;
  out_.send_frame(f);
  // KISS takes the frame at once; the TNC sends it when the channel is
  // free. We assume it keys up once for frames given back to back.
  int64_t airtime = airtime_ms(frame_octets(f));
  if (tx_clear_at_ <= now_ms)
    tx_clear_at_ = now_ms + params_.txdelay_ms + airtime;
  else
    tx_clear_at_ += airtime;
  if (t1_at_) t1_at_ = std::max(*t1_at_, t1_expiry(now_ms));
}

void Link::send_u(FrameType t, bool command, bool pf, int64_t now_ms) {
  Frame f;
  f.type = t;
  f.command = command;
  f.pf = pf;
  emit(f, now_ms);
}

void Link::send_s(FrameType t, bool command, bool pf, int64_t now_ms) {
  Frame f;
  f.type = t;
  f.command = command;
  f.pf = pf;
  f.nr = w_.vr;
  emit(f, now_ms);
  acked_sent();
}

// The receive-ready state as a supervisory frame: RNR while held.
void Link::send_status(bool command, bool pf, int64_t now_ms) {
  send_s(own_busy_ ? FrameType::RNR : FrameType::RR, command, pf, now_ms);
}

void Link::send_i(uint8_t ns, int64_t now_ms) {
  Frame f;
  f.type = FrameType::I;
  f.command = true;
  f.ns = ns;
  f.nr = w_.vr;
  f.pid = pid_no_layer3;
  f.info = sent_[ns];
  ++stats_.i_sent;
  emit(f, now_ms);
  acked_sent();
}

// Whatever we send carries N(R) = V(R): no separate acknowledgement due.
void Link::acked_sent() {
  ack_pending_ = false;
  t2_at_.reset();
}

void Link::answer_dm(const Frame& to) {
  Frame f;
  f.type = FrameType::DM;
  f.command = false;
  f.pf = to.pf;
  f.dest = to.src;
  f.src = me_;
  // Back along the path the frame came, H bits cleared.
  for (auto it = to.digis.rbegin(); it != to.digis.rend(); ++it) {
    Address d = *it;
    d.flag = false;
    f.digis.push_back(d);
  }
  out_.send_frame(f);
}

int Link::outstanding() const { return ahead(w_.va, w_.vs); }

void Link::send_pending_i(int64_t now_ms) {
  if (state_ != LinkState::connected && state_ != LinkState::timer_recovery) return;
  // No new frames in timer recovery or to a busy peer. While T2 runs the
  // peer is likely still sending: our frames wait for its end, so that
  // they carry an up-to-date N(R) and need no RR.
  bool may_send = state_ == LinkState::connected && !peer_busy_ && !(ack_pending_ && t2_at_);
  while (may_send && !queue_.empty() && outstanding() < params_.maxframe) {
    size_t n = std::min(queue_.size(), static_cast<size_t>(params_.paclen));
    uint8_t ns = w_.vs;
    sent_[ns].assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    w_.vs = mod8(ns + 1);
    if (!t1_at_) start_t1(now_ms);
    send_i(ns, now_ms);
  }
  if (disc_after_drain_ && tx_pending() == 0) start_disconnect(now_ms);
}

// Go back N: every frame from N(R) up to V(S) again, in order.
void Link::resend_from(uint8_t nr, int64_t now_ms) {
  uint8_t top = w_.vs;
  for (uint8_t ns = nr; ns != top; ns = mod8(ns + 1)) {
    ++stats_.i_resent;
    send_i(ns, now_ms);
  }
  start_t1(now_ms);
}

// --- timers ------------------------------------------------------------------

// T1 counts from the moment our last frame has left the TNC: FRACK times
// (2 x digipeaters + 1), as a TNC-2 waits.
int64_t Link::t1_expiry(int64_t now_ms) const {
  int64_t base =
      static_cast<int64_t>(params_.frack_ms) * (2 * static_cast<int64_t>(path_.size()) + 1);
  return std::max(now_ms, tx_clear_at_) + base;
}

void Link::start_t1(int64_t now_ms) {
  t1_at_ = t1_expiry(now_ms);
  t3_at_.reset();
}

void Link::start_t3(int64_t now_ms) {
  if (params_.check_ms > 0 && !t1_at_)
    t3_at_ = now_ms + params_.check_ms;
  else
    t3_at_.reset();
}

// T2 runs from the last I frame taken, so that the frames of one burst
// are answered together. The TNC hands us each frame of a burst as it
// has heard it, one frame's airtime after the one before, so T2 is at
// least that airtime and a little more - but no more than half of FRACK,
// so that the answer reaches a peer with our FRACK before its T1 ends.
void Link::start_t2(int64_t now_ms, size_t octets) {
  int64_t gap = std::min<int64_t>(airtime_ms(octets) * 5 / 4, params_.frack_ms / 2);
  t2_at_ = now_ms + std::max<int64_t>(params_.resptime_ms, gap);
}

std::optional<int64_t> Link::next_deadline() const {
  std::optional<int64_t> d;
  for (const auto& t : {t1_at_, t2_at_, t3_at_})
    if (t && (!d || *t < *d)) d = t;
  return d;
}

void Link::tick(int64_t now_ms) {
  if (t2_at_ && now_ms >= *t2_at_) {
    t2_at_.reset();
    // Our own I frames, if any may go, carry the acknowledgement.
    send_pending_i(now_ms);
    if (ack_pending_ && (state_ == LinkState::connected || state_ == LinkState::timer_recovery))
      send_status(false, false, now_ms);
  }
  if (t1_at_ && now_ms >= *t1_at_) {
    t1_at_.reset();
    ++stats_.t1_expired;
    tick_t1(now_ms);
  }
  if (t3_at_ && now_ms >= *t3_at_) {
    t3_at_.reset();
    if (state_ == LinkState::connected) {
      // Idle too long: ask whether the peer is still there.
      retries_ = 0;
      state_ = LinkState::timer_recovery;
      send_status(true, true, now_ms);
      start_t1(now_ms);
    }
  }
}

void Link::tick_t1(int64_t now_ms) {
  switch (state_) {
    case LinkState::disconnected:
      return;
    case LinkState::connecting:
    case LinkState::disconnecting: {
      bool connecting = state_ == LinkState::connecting;
      if (retries_ >= params_.retry) {
        go_disconnected(connecting ? DisconnectReason::retry_exceeded : DisconnectReason::local);
        return;
      }
      ++retries_;
      send_u(connecting ? FrameType::SABM : FrameType::DISC, true, true, now_ms);
      start_t1(now_ms);
      return;
    }
    case LinkState::connected:
      retries_ = 1;
      state_ = LinkState::timer_recovery;
      send_status(true, true, now_ms);
      start_t1(now_ms);
      return;
    case LinkState::timer_recovery:
      if (retries_ >= params_.retry) {
        // The peer may still hear us: tell it the link is gone.
        send_u(FrameType::DM, false, false, now_ms);
        go_disconnected(DisconnectReason::retry_exceeded);
        return;
      }
      ++retries_;
      send_status(true, true, now_ms);
      start_t1(now_ms);
      return;
  }
}

// --- the caller's requests ------------------------------------------------

void Link::reset_window() {
  w_ = Window{};
  // own_busy_ stays: it is the caller's state, not the link's.
  peer_busy_ = rej_sent_ = ack_pending_ = dropped_while_held_ = false;
  for (auto& s : sent_) s.clear();
}

bool Link::connect(const Address& dest, const std::vector<Address>& digis, int64_t now_ms) {
  if (state_ != LinkState::disconnected || digis.size() > max_digis) return false;
  peer_ = dest;
  peer_.flag = false;
  path_ = digis;
  for (Address& d : path_) d.flag = false;
  reset_window();
  queue_.clear();
  disc_after_drain_ = false;
  cancelled_connect_ = false;
  retries_ = 0;
  t2_at_.reset();
  t3_at_.reset();
  state_ = LinkState::connecting;
  send_u(FrameType::SABM, true, true, now_ms);
  start_t1(now_ms);
  return true;
}

void Link::disconnect(int64_t now_ms) {
  switch (state_) {
    case LinkState::disconnected:
    case LinkState::disconnecting:
      return;
    case LinkState::connecting:
      // A UA that crosses this is answered with DISC (receive_disconnected).
      cancelled_connect_ = true;
      go_disconnected(DisconnectReason::local);
      return;
    case LinkState::connected:
    case LinkState::timer_recovery:
      if (!disc_after_drain_ && tx_pending() > 0) {
        disc_after_drain_ = true;
        return;
      }
      start_disconnect(now_ms);
      return;
  }
}

void Link::start_disconnect(int64_t now_ms) {
  queue_.clear();
  disc_after_drain_ = false;
  retries_ = 0;
  t2_at_.reset();
  t3_at_.reset();
  state_ = LinkState::disconnecting;
  send_u(FrameType::DISC, true, true, now_ms);
  start_t1(now_ms);
}

size_t Link::send(const uint8_t* data, size_t n, int64_t now_ms) {
  if (state_ != LinkState::connected && state_ != LinkState::timer_recovery) return 0;
  if (disc_after_drain_) return 0;
  n = std::min(n, tx_room());
  queue_.insert(queue_.end(), data, data + n);
  send_pending_i(now_ms);
  return n;
}

size_t Link::tx_room() const {
  if (state_ != LinkState::connected && state_ != LinkState::timer_recovery) return 0;
  if (disc_after_drain_) return 0;
  return queue_.size() >= params_.send_queue_max ? 0 : params_.send_queue_max - queue_.size();
}

size_t Link::tx_pending() const {
  size_t n = queue_.size();
  for (uint8_t ns = w_.va; ns != w_.vs; ns = mod8(ns + 1)) n += sent_[ns].size();
  return n;
}

void Link::hold(bool held, int64_t now_ms) {
  if (held == own_busy_) return;
  own_busy_ = held;
  if (state_ != LinkState::connected && state_ != LinkState::timer_recovery) return;
  if (held) {
    send_s(FrameType::RNR, false, false, now_ms);
  } else if (dropped_while_held_) {
    // Ask at once for what we dropped, rather than wait for the peer's T1.
    dropped_while_held_ = false;
    rej_sent_ = true;
    ++stats_.rej_sent;
    send_s(FrameType::REJ, false, false, now_ms);
  } else {
    send_s(FrameType::RR, false, false, now_ms);
  }
}

// --- receiving ---------------------------------------------------------------

void Link::go_disconnected(DisconnectReason reason) {
  state_ = LinkState::disconnected;
  t1_at_.reset();
  t2_at_.reset();
  t3_at_.reset();
  queue_.clear();
  reset_window();
  disc_after_drain_ = false;
  events_.link_disconnected(reason);
}

void Link::enter_connected(int64_t now_ms) {
  reset_window();
  retries_ = 0;
  t1_at_.reset();
  t2_at_.reset();
  state_ = LinkState::connected;
  start_t3(now_ms);
  if (own_busy_) send_s(FrameType::RNR, false, false, now_ms);
}

void Link::receive(const Frame& f, int64_t now_ms) {
  bool ours = state_ != LinkState::disconnected && f.src.same_station(peer_);
  if (state_ == LinkState::disconnected) {
    receive_disconnected(f, now_ms);
    return;
  }
  if (!ours) {
    // Another station while this link is in use: busy.
    if (f.command && f.type != FrameType::UI)
      answer_dm(f);
    else
      ++stats_.frames_ignored;
    return;
  }
  switch (state_) {
    case LinkState::connecting:
      receive_connecting(f, now_ms);
      break;
    case LinkState::disconnecting:
      receive_disconnecting(f, now_ms);
      break;
    default:
      receive_connected(f, now_ms);
      break;
  }
}

void Link::receive_disconnected(const Frame& f, int64_t now_ms) {
  if (f.type == FrameType::SABM && f.command && accept_incoming_) {
    peer_ = f.src;
    peer_.flag = false;
    path_.clear();
    for (auto it = f.digis.rbegin(); it != f.digis.rend(); ++it) {
      Address d = *it;
      d.flag = false;
      path_.push_back(d);
    }
    queue_.clear();
    disc_after_drain_ = false;
    cancelled_connect_ = false;
    send_u(FrameType::UA, false, f.pf, now_ms);
    enter_connected(now_ms);
    events_.link_connected(peer_, true);
    return;
  }
  if (f.type == FrameType::UA && cancelled_connect_ && f.src.same_station(peer_)) {
    // The peer took the connect we cancelled: take it down again.
    cancelled_connect_ = false;
    send_u(FrameType::DISC, true, false, now_ms);
    return;
  }
  // Any other command but UI: we have no link (SABME included, so that a
  // 2.2 station falls back to SABM).
  if (f.command && f.type != FrameType::UI)
    answer_dm(f);
  else
    ++stats_.frames_ignored;
}

void Link::receive_connecting(const Frame& f, int64_t now_ms) {
  switch (f.type) {
    case FrameType::UA:
      // Our SABM polls: its answer has F set. A UA without it answered
      // something older (a DISC of the last link).
      if (!f.pf) {
        ++stats_.frames_ignored;
        return;
      }
      enter_connected(now_ms);
      events_.link_connected(peer_, false);
      return;
    case FrameType::DM:
      go_disconnected(DisconnectReason::busy);
      return;
    case FrameType::SABM:
      // Both called at once: the link is up.
      send_u(FrameType::UA, false, f.pf, now_ms);
      enter_connected(now_ms);
      events_.link_connected(peer_, false);
      return;
    case FrameType::DISC:
    case FrameType::SABME:
      send_u(FrameType::DM, false, f.pf, now_ms);
      return;
    default:
      ++stats_.frames_ignored;
      return;
  }
}

void Link::receive_disconnecting(const Frame& f, int64_t now_ms) {
  switch (f.type) {
    case FrameType::UA:
    case FrameType::DM:
      go_disconnected(DisconnectReason::local);
      return;
    case FrameType::DISC:
      send_u(FrameType::UA, false, f.pf, now_ms);
      go_disconnected(DisconnectReason::local);
      return;
    default:
      if (f.command && f.type != FrameType::UI)
        send_u(FrameType::DM, false, f.pf, now_ms);
      else
        ++stats_.frames_ignored;
      return;
  }
}

bool Link::nr_valid(uint8_t nr) const { return ahead(w_.va, nr) <= ahead(w_.va, w_.vs); }

// N(R) acknowledges every I frame before it.
void Link::ack_up_to(uint8_t nr) {
  while (w_.va != nr) {
    sent_[w_.va].clear();
    w_.va = mod8(w_.va + 1);
    retries_ = 0;
  }
}

// The N(R) of an I, RR or RNR frame in the information transfer state.
void Link::check_acked(uint8_t nr, int64_t now_ms) {
  if (peer_busy_) {
    ack_up_to(nr);
    if (!t1_at_) start_t1(now_ms);  // poll the busy peer from time to time
    return;
  }
  if (nr == w_.vs) {
    ack_up_to(nr);
    t1_at_.reset();
    start_t3(now_ms);
  } else if (nr != w_.va) {
    ack_up_to(nr);
    start_t1(now_ms);
  }
}

void Link::receive_connected(const Frame& f, int64_t now_ms) {
  switch (f.type) {
    case FrameType::SABM:
      // The peer started the link again; what it had not acknowledged is
      // sent again from the start.
      send_u(FrameType::UA, false, f.pf, now_ms);
      requeue_unacked();
      enter_connected(now_ms);
      send_pending_i(now_ms);
      return;
    case FrameType::DISC:
      send_u(FrameType::UA, false, f.pf, now_ms);
      go_disconnected(DisconnectReason::peer_disc);
      return;
    case FrameType::DM:
      go_disconnected(DisconnectReason::peer_dm);
      return;
    case FrameType::FRMR:
      send_u(FrameType::DISC, true, false, now_ms);
      go_disconnected(DisconnectReason::frmr);
      return;
    case FrameType::RR:
    case FrameType::RNR:
    case FrameType::REJ:
    case FrameType::I:
      break;
    default:
      // UA, SABME, XID, TEST, unknown: nothing a 2.0 link acts on. We
      // answer no FRMR: a stray frame must not end a working link.
      ++stats_.frames_ignored;
      return;
  }

  if (!nr_valid(f.nr)) {
    // A late or repeated frame; if the peer really has lost count, the
    // polls find no answer that fits and N2 ends the link.
    ++stats_.frames_ignored;
    return;
  }
  if (t3_at_) start_t3(now_ms);

  if (f.type == FrameType::I) {
    receive_i(f, now_ms);
    return;
  }
  peer_busy_ = f.type == FrameType::RNR;
  if (f.command && f.pf) send_status(false, true, now_ms);

  if (state_ == LinkState::timer_recovery) {
    if (!f.command && f.pf) {
      // The answer to our poll.
      t1_at_.reset();
      ack_up_to(f.nr);
      state_ = LinkState::connected;
      retries_ = 0;
      if (w_.vs == w_.va) {
        start_t3(now_ms);
      } else if (peer_busy_) {
        start_t1(now_ms);
      } else {
        resend_from(w_.va, now_ms);
      }
      send_pending_i(now_ms);
    } else {
      ack_up_to(f.nr);
    }
    return;
  }

  if (f.type == FrameType::REJ) {
    ack_up_to(f.nr);
    t1_at_.reset();
    if (w_.vs != w_.va)
      resend_from(w_.va, now_ms);
    else
      start_t3(now_ms);
  } else {
    check_acked(f.nr, now_ms);
  }
  send_pending_i(now_ms);
}

void Link::receive_i(const Frame& f, int64_t now_ms) {
  if (state_ == LinkState::timer_recovery)
    ack_up_to(f.nr);
  else
    check_acked(f.nr, now_ms);

  if (own_busy_) {
    ++stats_.i_dropped;
    dropped_while_held_ = true;
    if (f.pf) send_s(FrameType::RNR, false, true, now_ms);
    return;
  }
  if (f.ns != w_.vr) {
    // Out of sequence or a repeat: go back N asks for V(R) once per gap.
    ++stats_.i_dropped;
    if (!rej_sent_) {
      rej_sent_ = true;
      ++stats_.rej_sent;
      send_s(FrameType::REJ, false, f.pf, now_ms);
    } else if (f.pf) {
      send_s(FrameType::RR, false, true, now_ms);
    }
    send_pending_i(now_ms);
    return;
  }
  w_.vr = mod8(w_.vr + 1);
  rej_sent_ = false;
  ++stats_.i_received;
  if (f.pf) {
    send_status(false, true, now_ms);
  } else {
    ack_pending_ = true;
    start_t2(now_ms, frame_octets(f));
  }
  if (!f.info.empty()) events_.link_data(f.info.data(), f.info.size());
  send_pending_i(now_ms);
}

void Link::requeue_unacked() {
  std::deque<uint8_t> again;
  for (uint8_t ns = w_.va; ns != w_.vs; ns = mod8(ns + 1))
    again.insert(again.end(), sent_[ns].begin(), sent_[ns].end());
  queue_.insert(queue_.begin(), again.begin(), again.end());
}

}  // namespace host::ax25
