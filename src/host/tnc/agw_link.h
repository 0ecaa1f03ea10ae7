// The built-in TNC's link through an AGW server (Dire Wolf's TCP 8000,
// soundmodem, AGWPE): the server runs AX.25 connected mode and the
// channel, this link drives it with the TNC's commands.
//
// What a server such as Dire Wolf asks of its client:
// - the own call is registered (X) before connecting and to take calls;
// - data goes in blocks of at most PACLEN (a longer one would be cut
//   into AX.25 2.2 segments), and only as fast as the link carries it:
//   the frames outstanding are polled with Y;
// - a disconnect (d) drops what is not yet sent, so a disconnect waits
//   until Y reports nothing outstanding;
// - d while a connect is still being tried is ignored by Dire Wolf: the
//   SABMs go on and a RETRYOUT comes much later. The user's D ends the
//   attempt here at once; a late answer for it is hung up or ignored, and
//   C to the same station again takes the attempt up instead.
// The connection to the server is opened again by itself when it drops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/tnc/agw_codec.h"
#include "host/tnc/tnc_event_queue.h"
#include "host/tnc/tnc_link.h"
#include "host/tnc/tnc_timer.h"
#include "host/tnc/tnc_transport.h"

namespace host {

class AgwLink final : public TncLink {
 public:
  // Frames the link keeps outstanding at the server, and how often it
  // asks how many are while some are.
  static constexpr int kOutstandingMax = 16;
  static constexpr int kPollMs = 250;
  // Bytes send() takes beyond what is with the server.
  static constexpr size_t kTxMax = 4096;
  // A disconnect waits at most this long for outstanding frames.
  static constexpr int kDrainMaxMs = 120000;

  // `notify` runs, on any thread, whenever deliver() has news.
  AgwLink(std::string host, uint16_t port, std::function<void()> notify);
  // For tests: any opener for the server's connection.
  AgwLink(TncTransport::Opener open, std::string where, std::function<void()> notify);
  ~AgwLink() override;

  void connect(const std::string& call, const std::vector<std::string>& via) override;
  void disconnect() override;
  size_t send(const uint8_t* data, size_t n) override;
  size_t tx_room() override;
  void flush() override;
  void set_transparent(bool) override {}
  void hold(bool held) override;
  bool pending() override;
  void deliver(TncLinkEvents& events, size_t max_data) override;
  std::string describe() const override { return "AGW server at " + where_; }
  bool radio() const override { return true; }
  void configure(const TncSettings& settings) override;
  void send_unproto(const uint8_t* data, size_t n) override;

 private:
  enum class State { idle, connecting, connected };

  void service();
  void on_open(Line& line);
  void on_lost(const std::string& reason);
  void on_frame(const agw::Frame& f);
  void on_connected(const std::string& remote, bool incoming);
  void on_disconnected(const std::string& remote, bool retryout);
  void pump_data(int64_t now);
  void put(char kind, const std::string& to, const std::vector<uint8_t>& data = {},
           uint8_t pid = 0);
  void hang_up(const std::string& call);
  void call(const std::vector<std::string>& via);
  std::string no_server_text() const;
  std::string lost_text(const std::string& reason) const;

  const std::string where_;
  // Declared before the transport and the timer, whose threads call it.
  const std::function<void()> notify_;
  TncSettings settings_;
  std::string registered_;  // the call the server knows us by

  State state_ = State::idle;
  std::string peer_;
  // A connect asked for before the server's connection was up.
  std::optional<std::vector<std::string>> connect_waits_;
  // A connect the user gave up while the server goes on trying it.
  std::string abandoned_;
  // A disconnect waiting for the server to send what it has.
  std::string draining_;
  int64_t drain_until_ = 0;

  std::string tx_;      // bytes for the peer not yet with the server
  int outstanding_ = 0; // frames with the server, as last known
  bool poll_out_ = false;  // a Y is on its way
  int sent_since_poll_ = 0;  // D frames sent after it
  int64_t next_poll_ = 0;
  bool held_ = false;

  agw::Decoder decoder_;
  std::vector<uint8_t> out_;  // frames for the server, sent at the end of service()
  TncEventQueue events_;
  TncTransport transport_;
  TncTimer timer_;
};

}  // namespace host
