// The built-in TNC's link as AX.25 over a KISS TNC (Dire Wolf's TCP
// 8001, a TNC on a serial port or pty): KAVOT runs the link layer itself
// (ax25::Link) and the TNC only keys the radio. One connection at a time;
// every frame heard goes to MONITOR and MHEARD.
//
// TXDELAY, PERSIST and SLOTTIME go to the TNC as KISS commands whenever
// the TNC comes up or the user changes them. The connection to the TNC is
// opened again by itself when it drops; a session it carried ends then.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/tnc/ax25/ax25_link.h"
#include "host/tnc/ax25/kiss_codec.h"
#include "host/tnc/tnc_event_queue.h"
#include "host/tnc/tnc_link.h"
#include "host/tnc/tnc_timer.h"
#include "host/tnc/tnc_transport.h"

namespace host {

class KissLink final : public TncLink, public ax25::LinkOutput, public ax25::LinkEvents {
 public:
  static std::unique_ptr<KissLink> over_tcp(const std::string& host, uint16_t port,
                                            std::function<void()> notify);
  static std::unique_ptr<KissLink> over_device(const std::string& path,
                                               std::function<void()> notify);
  // `open` opens the TNC's connection; `where` names it for messages.
  KissLink(TncTransport::Opener open, std::string where, std::function<void()> notify);
  ~KissLink() override;

  void connect(const std::string& call, const std::vector<std::string>& via) override;
  void disconnect() override;
  size_t send(const uint8_t* data, size_t n) override;
  size_t tx_room() override;
  void flush() override;
  void set_transparent(bool) override {}
  void hold(bool held) override;
  bool pending() override;
  void deliver(TncLinkEvents& events, size_t max_data) override;
  std::string describe() const override { return "KISS TNC at " + where_; }
  bool radio() const override { return true; }
  void configure(const TncSettings& settings) override;
  void send_unproto(const uint8_t* data, size_t n) override;
  void set_speed(uint32_t bits_per_second) override;

  // A TNC on a device keeps what it heard while nobody had it open (a
  // pty's buffer): frames that come this soon after opening are old.
  static constexpr int kStaleMs = 300;
  // Bytes sent gather until a frame's worth, a flush, or this long
  // without more, so that bytes sent one at a time do not go out one
  // frame each.
  static constexpr int kGatherMs = 20;

  // Frames from the air that were dropped as malformed.
  uint64_t bad_frames() const { return bad_frames_; }

 private:
  // ax25::LinkOutput, ax25::LinkEvents
  void send_frame(const ax25::Frame& f) override;
  void link_connected(const ax25::Address& peer, bool incoming) override;
  void link_data(const uint8_t* data, size_t n) override;
  void link_disconnected(ax25::DisconnectReason reason) override;

  void service();
  void on_open(Line& line);
  void on_lost(const std::string& reason);
  void on_kiss(const kiss::Received& r, int64_t now);
  void new_link();
  void start_connect(int64_t now);
  void send_kiss_params();
  ax25::LinkParams link_params() const;

  const std::string where_;
  const std::function<void()> notify_;
  TncSettings settings_;
  ax25::Address me_;
  uint32_t speed_ = 0;  // the serial speed to set, 0 for none

  std::unique_ptr<ax25::Link> link_;
  bool session_ = false;   // the interpreter knows the link as up
  bool user_ended_ = false;  // disconnect() was called; the link is winding down
  // A connect asked for while the last link still winds down.
  std::optional<std::pair<ax25::Address, std::vector<ax25::Address>>> next_connect_;
  // Bytes for the link, gathered (kGatherMs).
  std::string tx_;
  int64_t tx_last_ = 0;
  void hand_over(bool all, int64_t now);
  int64_t fresh_after_ = 0;
  bool held_ = false;
  bool link_held_ = false;
  uint64_t bad_frames_ = 0;

  kiss::Decoder decoder_;
  std::vector<uint8_t> out_;  // KISS bytes for the TNC
  TncEventQueue events_;
  TncTransport transport_;
  TncTimer timer_;
};

}  // namespace host
