// The user's keyboard: a thread reads the terminal through libtermkey and
// queues PC keystrokes for the machine's keyboard controller.
#pragma once

#include <termkey.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_replies.h"
#include "pc/host_ports.h"

namespace host {

class KeyInput : public pc::KeySource {
 public:
  // ESC followed by another key within this time is Alt+key; a lone ESC
  // is Escape after it. Long enough for a terminal's sequence to arrive
  // in pieces, short enough that Escape feels immediate.
  static constexpr int kEscapeWaitMs = 40;

  // Reads `fd` (the user's terminal; termios stays with the display).
  // `wake` runs after each queued keystroke, from the reader thread;
  // `gone` runs once if the terminal goes away (read end, hang-up).
  KeyInput(int fd, std::function<void()> wake, std::function<void()> gone);
  ~KeyInput() override;
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;

  void start();
  // Stops the reader; returns once it no longer touches the terminal, so
  // that a child program can have it. Keys typed meanwhile are the
  // child's.
  void pause();
  void resume();
  void stop();

  bool next(pc::KeyEvent& key) override;
  bool ended() override;

 private:
  void run();
  void run_loop();
  void lose_terminal();
  void poke();

  int fd_;
  std::function<void()> wake_;
  std::function<void()> gone_cb_;
  TermKey* tk_ = nullptr;
  KeyDecoder decoder_;
  TerminalReplyFilter replies_;  // only the reader thread uses it
  int poke_pipe_[2] = {-1, -1};
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<pc::KeyEvent> queue_;
  bool pause_wanted_ = false;
  bool paused_ = false;
  bool quit_ = false;
  bool gone_ = false;
  bool finished_ = false;  // the reader thread has returned
};

// The flags that libtermkey is opened with: Ctrl-C is a key, termios is
// the display's business, and UTF-8 when the locale says so.
int key_input_termkey_flags();

}  // namespace host
