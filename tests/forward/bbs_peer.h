// The far end of the line for the forwarding tests: a TNC that echoes
// every byte the program sends, and behind it a scripted BBS that answers
// each line. Answers go out only when the program next waits (idles), so
// a program that went on without waiting shows up in the transcript.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "support/memory_line.h"

namespace test {

class BbsPeer {
 public:
  BbsPeer(MemoryLine& line, FakeSystem& system) : line_(line), system_(system) {
    line_.on_send = [this](MemoryLine&, uint8_t b) { on_byte(b); };
    system_.during_wait = [this] { on_wait(); };
  }
  ~BbsPeer() {
    line_.on_send = nullptr;
    system_.during_wait = nullptr;
  }
  BbsPeer(const BbsPeer&) = delete;
  BbsPeer& operator=(const BbsPeer&) = delete;

  // The TNC's echo of one byte sent: the byte itself unless replaced.
  std::function<std::string(uint8_t)> echo = [](uint8_t b) { return std::string(1, static_cast<char>(b)); };
  // The BBS's answer to a line the program sent (without its CR); an
  // empty answer says nothing.
  std::function<std::string(const std::string&)> answer;
  // Called at each wait that found no answer to deliver: lets a test act
  // (press a key) once the program waits on a quiet line.
  std::function<void()> when_quiet;

  // Text that the BBS sends unasked, at the program's next wait.
  void say(const std::string& text) { pending_.push_back(text); }

  // Lines the program sent, without CR.
  std::vector<std::string> lines;
  // "> line" for each line sent and "< text" for each answer given, in
  // the order they happened.
  std::vector<std::string> transcript;

 private:
  void on_byte(uint8_t b) {
    const std::string e = echo(b);
    if (!e.empty()) line_.push(e);
    if (b != '\r') {
      partial_.push_back(static_cast<char>(b));
      return;
    }
    lines.push_back(partial_);
    transcript.push_back("> " + partial_);
    std::string reply = answer ? answer(partial_) : std::string();
    partial_.clear();
    if (!reply.empty()) pending_.push_back(reply);
  }

  void on_wait() {
    if (pending_.empty()) {
      if (when_quiet) when_quiet();
      return;
    }
    const std::string text = pending_.front();
    pending_.pop_front();
    transcript.push_back("< " + text);
    line_.push(text);
  }

  MemoryLine& line_;
  FakeSystem& system_;
  std::string partial_;
  std::deque<std::string> pending_;
};

}  // namespace test
