// What the radio links' tests share: the interpreter's side of a link as
// one log line per event.
#pragma once

#include <string>

#include "host/tnc/tnc_link.h"

namespace tnctest {

struct EventLog final : host::TncLinkEvents {
  std::string log;  // "connected;data:hi;disconnected:why;..."
  void link_connected() override { log += "connected;"; }
  void link_data(const uint8_t* d, size_t n) override {
    log += "data:" + std::string(reinterpret_cast<const char*>(d), n) + ";";
  }
  void link_disconnected(const std::string& reason) override {
    log += "disconnected:" + reason + ";";
  }
  void link_incoming(const std::string& call) override { log += "incoming:" + call + ";"; }
  void link_heard(const std::string& call, const std::string& line) override {
    log += "heard:" + call + "|" + line + ";";
  }
  std::string take() { return std::exchange(log, {}); }
};

}  // namespace tnctest
