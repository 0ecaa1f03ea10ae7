// The user's keyboard: reads the terminal through libtermkey and queues PC
// keystrokes for the machine's keyboard controller. It has no thread of
// its own: the program's thread reads the terminal, in its idle wait (the
// event loop polls wait_fd() beside its other descriptors) and, while the
// program is busy and never waits, in next() itself. A key thus reaches
// the program without a hop between threads.
#pragma once

#include <termkey.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
  // While the program is busy, next() looks at the terminal at most this
  // often: a system call a millisecond costs a flood nothing, and a key
  // typed meanwhile is hardly later.
  static constexpr int kBusyLookMs = 1;

  // Reads `fd` (the user's terminal; termios stays with the display).
  // `wake` runs when the event loop's wait queued keystrokes; `gone` runs
  // once if the terminal goes away (read end, hang-up).
  KeyInput(int fd, std::function<void()> wake, std::function<void()> gone);
  ~KeyInput() override;
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;

  // The descriptor an event loop waits on for POLLIN, or -1 while nothing
  // is to be read (paused, or the terminal gone).
  int wait_fd() const { return paused_ || gone_ ? -1 : fd_; }
  // Milliseconds until a sequence cut short must be decided (a lone ESC,
  // a held reply), 0 when due; -1 when nothing waits for time.
  int decide_within_ms() const;
  // After the event loop's wait: `revents` are wait_fd()'s (0 when it was
  // not ready). Reads what the terminal holds, decides a sequence whose
  // wait has run out, and notices a terminal that has gone.
  void take_input(short revents);

  // Stops reading; keys typed meanwhile are the child program's.
  void pause();
  void resume();
  // Reads no more and gives the terminal its normal keypad mode.
  void stop();

  bool next(pc::KeyEvent& key) override;
  bool ended() override;

 private:
  void look_now();
  // Queues `bytes` when each is a key by itself; false (nothing taken)
  // when any needs the parser.
  bool take_plain(const char* bytes, size_t n);
  // True while a sequence is cut short and waits for the rest or a time.
  bool decode(const std::string& typed, bool force);
  void lose_terminal();

  int fd_;
  std::function<void()> wake_;
  std::function<void()> gone_cb_;
  TermKey* tk_ = nullptr;
  KeyDecoder decoder_;
  TerminalReplyFilter replies_;
  // Keystrokes not yet taken: queue_[queue_head_] on. Emptied, not
  // freed, once all are taken, so that a key costs no allocation.
  std::vector<pc::KeyEvent> queue_;
  size_t queue_head_ = 0;
  std::vector<pc::KeyEvent> keys_;  // reused by decode
  std::string typed_;               // reused by take_input
  static constexpr int64_t kNever = INT64_MAX;
  // On the monotonic clock in microseconds: a look a millisecond apart
  // must not come sooner for a clock tick in between.
  int64_t decide_at_us_ = kNever;  // when a cut-short sequence is taken as it stands
  int64_t last_look_us_ = 0;
  bool paused_ = false;
  bool stopped_ = false;
  bool gone_ = false;
};

// The flags that libtermkey is opened with: Ctrl-C is a key, termios is
// the display's business, and UTF-8 when the locale says so.
int key_input_termkey_flags();

}  // namespace host
