// The built-in TNC as a terminal sees it, in the style of a TNC-2:
// command mode with its "cmd:" prompt, converse mode (typing is echoed
// and goes out a line at a time), and transparent mode (binary, both ways
// unchanged). It knows its link only as a TncLink, so any link can carry
// it. Everything runs on one thread: the caller feeds the terminal's bytes
// in, hands the link's events over, and calls tick() now and then.
//
// When the far end ends a connection while the terminal talks to it (in
// converse or transparent mode), the TNC stays in that mode, says once
// that it is not connected, and drops whatever the terminal sends: the
// rest of a file on its way to the station must not become commands.
// Only Ctrl-C on its own, with the guard time of quiet before and after,
// gives the command prompt back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/tnc/tnc_commands.h"
#include "host/tnc/tnc_link.h"

namespace host {

class TncInterpreter final : public TncLinkEvents {
 public:
  // Bytes for the terminal: replies, echo, the station's data.
  using Output = std::function<void(const uint8_t* data, size_t n)>;
  // Milliseconds on a clock that only goes forward.
  using Clock = std::function<int64_t()>;

  enum class Mode { command, converse, transparent };
  enum class LinkState { disconnected, connecting, connected };

  // Transparent mode ends on three Ctrl-C with this much quiet before the
  // first and after the last, each following the one before within it.
  // After the far end has gone, any run of Ctrl-C guarded so ends the
  // dropping.
  static constexpr int64_t kGuardMs = 1000;
  // A command line keeps this many characters; a longer one is refused.
  static constexpr size_t kCommandLineMax = 128;
  // A converse line this long goes out as it is, without waiting for its
  // CR, as a TNC-2 sends a full packet.
  static constexpr size_t kConverseLineMax = 256;

  TncInterpreter(TncLink& link, Output to_terminal, Clock clock);

  // The greeting and the first prompt.
  void start();

  // How many bytes input() may be offered now: in converse and
  // transparent mode what the link can take on, but at least one.
  size_t input_room();
  // Bytes from the terminal; returns the count taken. While the link has
  // no room, bytes for it wait (input stops at the first), but Ctrl-C
  // and Backspace still work, so the way to command mode stays open.
  size_t input(const uint8_t* data, size_t n);
  // Lets the guard time run out: ends transparent mode after its escape,
  // or passes on Ctrl-C held back while an escape was possible.
  void tick();
  // Milliseconds until tick() has something to do, -1 when it has nothing.
  int tick_due_in_ms() const;

  void link_connected() override;
  void link_data(const uint8_t* data, size_t n) override;
  void link_disconnected(const std::string& reason) override;
  void link_incoming(const std::string& call) override;
  void link_heard(const std::string& call, const std::string& line) override;

  Mode mode() const { return mode_; }
  LinkState link_state() const { return state_; }
  // In converse or transparent mode with no connection, dropping what
  // the terminal sends until the guarded Ctrl-C.
  bool dropping() const { return dropping_; }
  bool echo() const { return echo_; }
  const std::string& mycall() const { return settings_.mycall; }
  const TncSettings& settings() const { return settings_; }

  // MHEARD keeps this many stations, the latest first.
  static constexpr size_t kHeardMax = 20;

 private:
  size_t link_room();
  bool waits_for_link(uint8_t b) const;
  void command_byte(uint8_t b);
  void converse_byte(uint8_t b);
  void transparent_byte(uint8_t b, int64_t now);
  void dropped_byte(uint8_t b, int64_t now);
  // Runs a command line; false when no prompt should follow (the mode
  // changed to converse or transparent).
  bool execute(std::string_view line);
  void connect(const std::vector<std::string_view>& words);
  void show_or_set_echo(const std::vector<std::string_view>& words);
  void show_or_set_mycall(const std::vector<std::string_view>& words);
  void show_or_set_flag(const std::vector<std::string_view>& words, const char* name, bool& flag);
  void show_or_set_parameter(const std::vector<std::string_view>& words, TncCommand command);
  void show_or_set_unproto(const std::vector<std::string_view>& words);
  void show_heard();
  bool enter_connected_mode(Mode mode);
  void leave_transparent();
  void release_held();
  void send_converse_line(bool with_cr);
  void link_send(const uint8_t* data, size_t n);

  void emit(const uint8_t* data, size_t n);
  void emit(std::string_view text);
  void reply(std::string_view text);  // the text and CR LF, on a line of its own
  void fresh_line();
  void prompt();

  TncLink& link_;
  Output out_;
  Clock clock_;

  Mode mode_ = Mode::command;
  LinkState state_ = LinkState::disconnected;
  bool echo_ = true;
  TncSettings settings_;
  std::string peer_;  // the call of the connection or attempt

  struct Heard {
    std::string call;
    std::time_t when;
  };
  std::vector<Heard> heard_;  // the latest first

  std::string command_line_;
  bool command_too_long_ = false;
  std::string converse_line_;

  // Transparent mode: Ctrl-C held back while they may be the escape;
  // while dropping, the Ctrl-C of a run that may end it.
  int held_ = 0;
  int64_t last_input_ms_ = 0;  // the latest byte, or entering transparent mode
  bool dropping_ = false;

  uint8_t last_out_ = '\n';  // the last byte to the terminal: at a line start?
};

}  // namespace host
