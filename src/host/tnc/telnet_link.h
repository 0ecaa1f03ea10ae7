// The built-in TNC's link over a telnet connection to one HOST:PORT,
// given on the command line. CONNECT opens it whatever the callsign (the
// far end asks for a login itself); the TCP work is the TCP line's.
//
// Transparent mode turns the telnet layer off both ways: a BBS's binary
// session (FBB's ".CALL" login) sends and expects raw 8-bit bytes, FFh
// undoubled, so that YAPP data passes unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/tnc/telnet_codec.h"
#include "host/tnc/tnc_link.h"

namespace host {

class Line;

class TelnetLink final : public TncLink {
 public:
  // `notify` runs, on any thread, whenever deliver() has news.
  TelnetLink(std::string host, uint16_t port, std::function<void()> notify);
  ~TelnetLink() override;
  TelnetLink(const TelnetLink&) = delete;
  TelnetLink& operator=(const TelnetLink&) = delete;

  void connect(const std::string& call, const std::vector<std::string>& via) override;
  void disconnect() override;
  size_t send(const uint8_t* data, size_t n) override;
  size_t tx_room() override;
  void flush() override;
  void set_transparent(bool on) override;
  void hold(bool held) override;
  bool pending() override;
  void deliver(TncLinkEvents& events, size_t max_data) override;
  std::string describe() const override;

  // "host:port".
  std::string where() const;

 private:
  struct Session;
  // The TCP line once the session is open and known to be, else null.
  Line* open_line();
  void end_session();

  const std::string host_;
  const uint16_t port_;
  const std::function<void()> notify_;

  std::shared_ptr<Session> session_;  // shared with its connector thread
  std::thread connector_;
  bool connected_ = false;  // link_connected was reported
  bool transparent_ = false;
  bool held_ = false;
  TelnetDecoder decoder_;
};

}  // namespace host
