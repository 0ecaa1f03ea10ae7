// One AX.25 2.0 connection (modulo 8) as a pure state machine: it is told
// the time on every call and does no I/O. Frames go out through
// LinkOutput, what happens to the connection through LinkEvents, both
// called from inside the call that caused them. next_deadline() says when
// tick() must be called next, so the caller sleeps exactly that long.
//
// The link opens with SABM (2.0), which old and new stations both take.
// A SABME from a 2.2 station is answered with DM, as 2.0 answers any
// command it does not take; such a station may then fall back to SABM.
// The choices made where AX.25 leaves room are listed in README.md here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "host/tnc/ax25/ax25_frame.h"

namespace host::ax25 {

// The TNC-2 parameters of a link. Values outside the ranges are clamped.
struct LinkParams {
  int paclen = 128;       // information octets per I frame, 1-256
  int maxframe = 4;       // I frames outstanding, 1-7
  int frack_ms = 3000;    // T1 base: time to wait for an acknowledgement
  int retry = 10;         // N2: retries after the first try, 0-127
  int resptime_ms = 500;  // T2: delay before acknowledging received I frames
                          // (at least a frame's airtime, at most FRACK/2)
  int check_ms = 300000;  // T3: idle time before the link is polled; 0 off
  // The channel: T1 is lengthened by the airtime of what was queued to the
  // TNC with it (TXDELAY plus the bits at this rate), because KISS never
  // says when a frame was actually sent. 0 bit/s: no allowance.
  int bit_rate = 1200;
  int txdelay_ms = 300;
  size_t send_queue_max = 8192;  // octets send() takes beyond those in flight
};

enum class LinkState : uint8_t {
  disconnected,
  connecting,      // SABM sent, waiting for UA
  connected,       // information transfer
  timer_recovery,  // connected; T1 ran out, polling the peer
  disconnecting,   // DISC sent, waiting for UA or DM
};

enum class DisconnectReason : uint8_t {
  local,           // we asked for it (disconnect()), or a connect was cancelled
  peer_disc,       // the peer sent DISC
  busy,            // DM in answer to our SABM: the station is busy or refuses
  peer_dm,         // DM while connected: the peer has lost the link
  retry_exceeded,  // no answer after N2 retries
  frmr,            // the peer reported a frame error (FRMR)
};
// "retry count exceeded", "busy", ... for messages and logs.
const char* disconnect_reason_text(DisconnectReason r);

// Where a link's frames go (a KISS port, a test's list).
class LinkOutput {
 public:
  virtual ~LinkOutput() = default;
  virtual void send_frame(const Frame& f) = 0;
};

// What a link reports. Called from inside connect(), receive(), tick()
// and the other calls; the callee may call the link's send(), hold() and
// queries, but not connect(), disconnect() or receive() from inside.
class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  // The link is up: our SABM was answered with UA (incoming false), or we
  // accepted the peer's SABM (incoming true).
  virtual void link_connected(const Address& peer, bool incoming) = 0;
  // Information from the peer, in order, each octet once.
  virtual void link_data(const uint8_t* data, size_t n) = 0;
  // The link is down, or a connect attempt ended. Nothing follows until
  // the next connect or accepted SABM.
  virtual void link_disconnected(DisconnectReason reason) = 0;
};

struct LinkStats {
  uint64_t i_sent = 0;      // I frames sent, retransmissions included
  uint64_t i_resent = 0;    // retransmissions
  uint64_t i_received = 0;  // in-sequence I frames taken
  uint64_t i_dropped = 0;   // out of sequence, duplicate, or while held
  uint64_t rej_sent = 0;
  uint64_t t1_expired = 0;
  uint64_t frames_ignored = 0;  // not for this link or not understood
};

class Link {
 public:
  // `me` is our call (its flag is ignored). Both interfaces must outlive
  // the link.
  Link(const Address& me, const LinkParams& params, LinkOutput& out, LinkEvents& events);

  // Takes new parameters; in-flight frames keep their size, the window
  // and timers follow at their next use.
  void set_params(const LinkParams& params);
  const LinkParams& params() const { return params_; }

  // Calls `dest` via `digis` (at most max_digis; empty when direct).
  // Only while disconnected; returns false otherwise.
  bool connect(const Address& dest, const std::vector<Address>& digis, int64_t now_ms);
  // While connecting: stops the SABMs at once and reports local.
  // While connected: what is queued is sent and acknowledged first, then
  // DISC goes out (still bounded by T1 and N2); a second disconnect()
  // meanwhile sends DISC at once and drops the rest.
  // While disconnecting: nothing more. Disconnected: nothing.
  void disconnect(int64_t now_ms);
  // Whether a SABM from any station is accepted while disconnected
  // (TNC-2 CONOK); otherwise it is answered with DM. Default off.
  void set_accept_incoming(bool accept) { accept_incoming_ = accept; }

  // Queues octets to the peer; they go out in I frames of at most
  // PACLEN octets as the window allows (while T2 runs: at its end).
  // Takes at most tx_room() octets and only while connected (0 otherwise).
  size_t send(const uint8_t* data, size_t n, int64_t now_ms);
  size_t tx_room() const;
  // Octets queued or sent and not yet acknowledged (0: all delivered).
  size_t tx_pending() const;
  // Our receiver is busy: RNR to the peer while held, RR when released.
  // I frames that arrive while held are dropped (the peer sends them
  // again once released).
  void hold(bool held, int64_t now_ms);

  // A frame addressed to us (frame_is_for). Frames from other stations
  // while this link is in use are answered with DM when they ask for it
  // (a SABM, or a command with P set) and otherwise ignored.
  void receive(const Frame& f, int64_t now_ms);
  // Runs the timers that are due.
  void tick(int64_t now_ms);
  // The earliest time tick() has work; empty when no timer runs.
  std::optional<int64_t> next_deadline() const;

  LinkState state() const { return state_; }
  // The station of the current or last connection and its path as we
  // send it (for an incoming link: the received path reversed).
  const Address& peer() const { return peer_; }
  const std::vector<Address>& path() const { return path_; }
  const LinkStats& stats() const { return stats_; }

 private:
  // State variables, modulo 8.
  struct Window {
    uint8_t vs = 0;  // V(S): next N(S) to send
    uint8_t vr = 0;  // V(R): next N(S) expected
    uint8_t va = 0;  // V(A): oldest unacknowledged N(S)
  };

  // Sending: every frame to the peer goes through emit().
  void emit(Frame& f, int64_t now_ms);
  void send_u(FrameType t, bool command, bool pf, int64_t now_ms);
  void send_s(FrameType t, bool command, bool pf, int64_t now_ms);
  void send_status(bool command, bool pf, int64_t now_ms);
  void send_i(uint8_t ns, int64_t now_ms);
  void acked_sent();
  void answer_dm(const Frame& to);
  void send_pending_i(int64_t now_ms);
  void resend_from(uint8_t nr, int64_t now_ms);
  void requeue_unacked();
  int outstanding() const;
  void start_disconnect(int64_t now_ms);

  // Timers.
  int64_t airtime_ms(size_t octets) const;
  int64_t t1_expiry(int64_t now_ms) const;
  void start_t1(int64_t now_ms);
  void start_t2(int64_t now_ms, size_t octets);
  void start_t3(int64_t now_ms);
  void tick_t1(int64_t now_ms);

  // Receiving, one function per state.
  void reset_window();
  void go_disconnected(DisconnectReason reason);
  void enter_connected(int64_t now_ms);
  void receive_disconnected(const Frame& f, int64_t now_ms);
  void receive_connecting(const Frame& f, int64_t now_ms);
  void receive_disconnecting(const Frame& f, int64_t now_ms);
  void receive_connected(const Frame& f, int64_t now_ms);
  void receive_i(const Frame& f, int64_t now_ms);
  bool nr_valid(uint8_t nr) const;
  void ack_up_to(uint8_t nr);
  void check_acked(uint8_t nr, int64_t now_ms);

  Address me_;
  LinkParams params_;
  LinkOutput& out_;
  LinkEvents& events_;
  bool accept_incoming_ = false;

  LinkState state_ = LinkState::disconnected;
  Address peer_;
  std::vector<Address> path_;
  Window w_;
  int retries_ = 0;                  // RC: retries of the current T1 cycle
  bool own_busy_ = false;            // we sent RNR
  bool peer_busy_ = false;           // the peer sent RNR
  bool rej_sent_ = false;            // REJ outstanding: one per gap
  bool ack_pending_ = false;         // I frames taken, not yet acknowledged
  bool dropped_while_held_ = false;  // I frames dropped since hold(true)
  bool disc_after_drain_ = false;    // disconnect() waits for the queue
  bool cancelled_connect_ = false;   // disconnect() while connecting
  int64_t tx_clear_at_ = 0;          // when the TNC will have sent all we gave it
  std::optional<int64_t> t1_at_;
  std::optional<int64_t> t2_at_;
  std::optional<int64_t> t3_at_;

  // Octets not yet in any I frame, and the information of frames in
  // flight, indexed by N(S).
  std::deque<uint8_t> queue_;
  std::vector<uint8_t> sent_[8];
  LinkStats stats_;
};

}  // namespace host::ax25
