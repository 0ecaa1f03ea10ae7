/*
 * Runs the terminal side of the TNC as a state machine over single bytes. input() passes each byte
 * to the handler of the current mode (command, converse or transparent), or to the dropping
 * handler after a connection was lost. The link's news comes back through the link_ methods, which
 * change state_ and often the mode. All output goes through emit(), whose memory of the last byte
 * lets replies and prompts start on a new line. tick() must also be run when no input comes, as
 * tick_due_in_ms() tells, because the Ctrl-C escape ends with a silence.
 */
#include "host/tnc/tnc_interpreter.h"

#include <algorithm>
#include <utility>

#include "host/tnc/tnc_commands.h"

namespace host {

namespace {

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kDel = 0x7F;

// Room kept for a command line however full the link is: command mode
// sends nothing to the link.
constexpr size_t kCommandRoom = 4096;

// The CR that ends a line is echoed as CR LF, as a TNC-2 with AUTOLF on
// does, so that what the station answers starts on a new line. (The
// line exchange never waits for this echo.)
constexpr std::string_view kEchoCr = "\r\n";
// Steps back, blanks the character and steps back again, since a backspace alone only moves the
// cursor.
constexpr std::string_view kRubOut = "\b \b";

constexpr std::string_view kDroppingNotice =
    "*** not connected: what is sent is dropped (for cmd: wait 1 s, Ctrl-C, wait 1 s)";

const char* on_off(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

TncInterpreter::TncInterpreter(TncLink& link, Output to_terminal, Clock clock)
    : link_(link), out_(std::move(to_terminal)), clock_(std::move(clock)) {}

// The link gets its settings before the first prompt, so no command can reach it unconfigured.
void TncInterpreter::start() {
  link_.configure(settings_);
  reply("KAVOT built-in TNC, " + link_.describe() + " (HELP lists the commands)");
  prompt();
}

// ---- from the terminal ---------------------------------------------------------

size_t TncInterpreter::link_room() {
  // Each byte taken may send what is kept back with it: the line so far
  // (converse) or the held Ctrl-C (transparent).
  const size_t room = link_.tx_room();
  // With 100 bytes of room and 30 typed but unsent, 70 more may be taken. The comparison below
  // keeps the unsigned subtraction from wrapping when more is owed than there is room.
  const size_t owed = mode_ == Mode::converse ? converse_line_.size() : static_cast<size_t>(held_);
  return room > owed ? room - owed : 0;
}

// Tells which bytes need room in the link. Ctrl-C and the rub-out keys are let through even when
// the link is full, because they lead out of the mode or shorten the line; if Ctrl-C had to wait,
// a stalled link would hold the terminal in its mode.
bool TncInterpreter::waits_for_link(uint8_t b) const {
  if (dropping_) return false;
  switch (mode_) {
    case Mode::command:
      return false;
    case Mode::converse:
      return b != kCtrlC && b != kBackspace && b != kDel;
    case Mode::transparent:
      return b != kCtrlC;
  }
  return false;
}

size_t TncInterpreter::input_room() {
  if (mode_ == Mode::command || dropping_) return kCommandRoom;
  // Never none: a link that has stopped taking data (a far end that reads
  // nothing) must not lock the terminal out of command mode.
  return std::max<size_t>(link_room(), 1);
}

// Returns how many bytes were taken; the caller keeps the rest and offers it again. tick() comes
// first so that a silence before these bytes is judged before they count as new input. The mode is
// looked up for each byte, since a CR in the middle of the data may run a command that changes it.
size_t TncInterpreter::input(const uint8_t* data, size_t n) {
  tick();
  const int64_t now = clock_();
  size_t taken = 0;
  for (; taken < n; ++taken) {
    const uint8_t b = data[taken];
    // Leaves before `taken` moves on, so the refused byte is still the caller's.
    if (waits_for_link(b) && link_room() == 0) break;
    if (dropping_) {
      dropped_byte(b, now);
      continue;
    }
    switch (mode_) {
      case Mode::command:
        command_byte(b);
        break;
      case Mode::converse:
        converse_byte(b);
        break;
      case Mode::transparent:
        transparent_byte(b, now);
        break;
    }
    last_input_ms_ = now;
  }
  return taken;
}

// Acts on held Ctrl-C once kGuardMs has passed without input. In transparent mode three of them
// end the mode and fewer are sent on as data; while dropping, one is enough.
void TncInterpreter::tick() {
  if (held_ == 0 || clock_() - last_input_ms_ < kGuardMs) return;
  // Tested before the mode, because mode_ still names the lost session's mode while dropping.
  // Transparent was already turned off in the link by link_disconnected().
  if (dropping_) {
    held_ = 0;
    dropping_ = false;
    mode_ = Mode::command;
    prompt();
    return;
  }
  if (mode_ != Mode::transparent) return;
  if (held_ < 3) {
    release_held();  // too slow for an escape: they were data
    return;
  }
  held_ = 0;
  leave_transparent();
  mode_ = Mode::command;
  prompt();
}

// Gives -1 when there is nothing to wait for, 0 when tick() is due or overdue, and otherwise the
// milliseconds left: 300 ms after the last input it is kGuardMs - 300.
int TncInterpreter::tick_due_in_ms() const {
  // When tick() acts once the guard time has passed.
  if (held_ == 0 || (!dropping_ && mode_ != Mode::transparent)) return -1;
  const int64_t left = kGuardMs - (clock_() - last_input_ms_);
  return static_cast<int>(std::clamp<int64_t>(left, 0, kGuardMs));
}

void TncInterpreter::command_byte(uint8_t b) {
  if (b == kCr) {
    if (echo_) emit(kEchoCr);
    // Both members are reset before the command runs, so the next line starts empty whatever mode
    // the command leaves behind.
    std::string line = std::exchange(command_line_, std::string());
    const bool too_long = std::exchange(command_too_long_, false);
    bool show_prompt = true;
    if (too_long) {
      reply("?too long");
    } else {
      // False means converse or transparent mode was entered, where a prompt would mix with the
      // session's text.
      show_prompt = execute(line);
    }
    if (show_prompt) prompt();
  } else if (b == kBackspace || b == kDel) {
    // Nothing is rubbed out on an empty line, which keeps the prompt itself from being erased.
    if (!command_line_.empty()) {
      command_line_.pop_back();
      if (echo_) emit(kRubOut);
    }
  } else if (b >= 0x20 && b < kDel) {
    // Bytes past the limit are neither kept nor echoed, and the flag makes the CR refuse the whole
    // line, so a cut-off command is not run. Rubbing out does not clear the flag.
    if (command_line_.size() >= kCommandLineMax) {
      command_too_long_ = true;
      return;
    }
    command_line_.push_back(static_cast<char>(b));
    if (echo_) emit(&b, 1);
  }
  // Other control bytes (LF after CR, Ctrl-C) mean nothing here.
}

// Collects a line so that it can still be edited before it is sent. Control bytes other than
// Ctrl-C, backspace and CR are kept as text.
void TncInterpreter::converse_byte(uint8_t b) {
  if (b == kCtrlC) {
    // The line typed so far stays, to go on with after CONVERSE.
    mode_ = Mode::command;
    prompt();
    return;
  }
  if (b == kBackspace || b == kDel) {
    if (!converse_line_.empty()) {
      converse_line_.pop_back();
      if (echo_) emit(kRubOut);
    }
    return;
  }
  if (b == kCr) {
    if (echo_) emit(kEchoCr);
    send_converse_line(true);
    return;
  }
  if (echo_) emit(&b, 1);
  converse_line_.push_back(static_cast<char>(b));
  // A line that reaches the limit goes out without a CR, so the far end sees one unbroken line
  // when the typing goes on. What has been sent can no longer be rubbed out.
  if (converse_line_.size() >= kConverseLineMax) send_converse_line(false);
}

// Sends to the station when connected. On a radio link it falls back to UI frames in the other
// states, which includes a connect still in progress. The line is emptied in every case.
void TncInterpreter::send_converse_line(bool with_cr) {
  if (with_cr) converse_line_.push_back(static_cast<char>(kCr));
  const auto* line = reinterpret_cast<const uint8_t*>(converse_line_.data());
  if (state_ == LinkState::connected) {
    link_send(line, converse_line_.size());
  } else if (link_.radio()) {
    // Not connected: the line goes out as UI frames to UNPROTO.
    const size_t paclen = static_cast<size_t>(settings_.paclen);
    // With PACLEN 128, a line of 300 bytes goes out as frames of 128, 128 and 44. The PACLEN
    // command takes nothing below 1, which keeps the step from being zero.
    for (size_t at = 0; at < converse_line_.size(); at += paclen)
      link_.send_unproto(line + at, std::min(paclen, converse_line_.size() - at));
  }
  converse_line_.clear();
  link_.flush();  // a line is worth its own write
}

// Holds back a possible escape instead of sending it. After the guard time of quiet, three Ctrl-C
// raise held_ to 3 with nothing sent, and tick() ends the mode if quiet follows. A fourth Ctrl-C
// or another byte shows they were data: the held ones go out first, then the new byte, so the
// order is kept.
void TncInterpreter::transparent_byte(uint8_t b, int64_t now) {
  // tick() has run: held Ctrl-C are still within the guard time.
  if (b == kCtrlC) {
    // Only the first Ctrl-C needs quiet before it. One inside a running stream fails this test and
    // is sent as data at once.
    const bool may_start = held_ == 0 && now - last_input_ms_ >= kGuardMs;
    const bool may_follow = held_ == 1 || held_ == 2;
    if (may_start || may_follow) {
      ++held_;
      last_input_ms_ = now;
      return;
    }
  }
  release_held();
  link_send(&b, 1);
  last_input_ms_ = now;
}

void TncInterpreter::dropped_byte(uint8_t b, int64_t now) {
  // A run of Ctrl-C counts only after the guard time of quiet: a Ctrl-C
  // inside a stream (a file, a YAPP packet) is dropped with the rest.
  if (b == kCtrlC && (held_ > 0 || now - last_input_ms_ >= kGuardMs)) {
    ++held_;
  } else {
    // Another byte cancels the run, so the run must have quiet after it as well as before it for
    // tick() to act.
    held_ = 0;
  }
  last_input_ms_ = now;
}

// For transparent mode, where held_ goes no higher than 3, the size of kHeld. dropped_byte()
// counts without that limit, so its count must not be sent from here.
void TncInterpreter::release_held() {
  static constexpr uint8_t kHeld[3] = {kCtrlC, kCtrlC, kCtrlC};
  if (held_ > 0) link_send(kHeld, static_cast<size_t>(held_));
  held_ = 0;
}

void TncInterpreter::link_send(const uint8_t* data, size_t n) {
  // Room was kept for these, so the link takes them all (if it is full
  // after all, held Ctrl-C that turn out to be data are lost).
  link_.send(data, n);
}

// ---- commands --------------------------------------------------------------------

bool TncInterpreter::execute(std::string_view line) {
  // The result tells the caller whether to show a prompt. The words are views into `line`, which
  // must stay unchanged until the command is done.
  const std::vector<std::string_view> words = tnc_words(line);
  if (words.empty()) return true;
  const std::optional<TncCommand> command = tnc_find_command(words[0]);
  if (!command) {
    reply("?EH");
    return true;
  }
  // Comes before the parameter lookup, so on a link that is not radio the numeric settings can be
  // neither set nor shown.
  if (tnc_radio_only(*command) && !link_.radio()) {
    reply("?only on a radio line (kiss: or agw:)");
    return true;
  }
  if (const TncParameter* parameter = tnc_parameter(*command)) {
    show_or_set_parameter(words, parameter->command);
    return true;
  }
  const bool no_arguments = words.size() == 1;
  switch (*command) {
    case TncCommand::connect:
      connect(words);
      return true;
    case TncCommand::disconnect:
      if (!no_arguments) {
        reply("?bad parameter");
      } else if (state_ == LinkState::disconnected) {
        reply("?not connected");
      } else {
        link_.disconnect();
        // Set here without waiting for the link to confirm. A link_disconnected() that follows
        // finds this state and returns, so the user is told once. A connect still being tried is
        // ended the same way.
        state_ = LinkState::disconnected;
        // A line left unfinished by Ctrl-C must not turn up in the next connection.
        converse_line_.clear();
        reply("*** DISCONNECTED");
      }
      return true;
    case TncCommand::converse:
      if (!no_arguments) {
        reply("?bad parameter");
        return true;
      }
      return !enter_connected_mode(Mode::converse);
    case TncCommand::trans:
      if (!no_arguments) {
        reply("?bad parameter");
        return true;
      }
      return !enter_connected_mode(Mode::transparent);
    case TncCommand::echo:
      show_or_set_echo(words);
      return true;
    case TncCommand::mycall:
      show_or_set_mycall(words);
      return true;
    case TncCommand::help:
      for (const std::string& text : tnc_help_lines()) reply(text);
      return true;
    case TncCommand::monitor:
      show_or_set_flag(words, "MONITOR", settings_.monitor);
      return true;
    case TncCommand::conok:
      show_or_set_flag(words, "CONOK", settings_.conok);
      return true;
    case TncCommand::mheard:
      if (no_arguments)
        show_heard();
      else
        reply("?bad parameter");
      return true;
    case TncCommand::unproto:
      show_or_set_unproto(words);
      return true;
    default:  // the parameters, above
      return true;
  }
}

// Without arguments it shows the state; otherwise it starts a connect and returns at once. The
// outcome arrives later through link_connected() or link_disconnected(). All checks come before
// peer_ and state_ change, so a refused command leaves both as they were.
void TncInterpreter::connect(const std::vector<std::string_view>& words) {
  if (words.size() == 1) {
    switch (state_) {
      case LinkState::disconnected:
        reply("Link state is: DISCONNECTED");
        break;
      case LinkState::connecting:
        reply("Link state is: CONNECT in progress to " + peer_);
        break;
      case LinkState::connected:
        reply("Link state is: CONNECTED to " + peer_);
        break;
    }
    return;
  }
  if (state_ == LinkState::connected) {
    reply("?already connected to " + peer_);
    return;
  }
  if (state_ == LinkState::connecting) {
    reply("?connect in progress");
    return;
  }
  const std::optional<std::string> call = tnc_callsign(words[1]);
  if (!call) {
    reply("?bad callsign");
    return;
  }
  std::vector<std::string> via;
  if (words.size() > 2) {
    const std::optional<std::vector<std::string>> path =
        tnc_via(std::vector<std::string_view>(words.begin() + 2, words.end()));
    if (!path) {
      reply("?bad parameter: give the path as C CALL V DIGI1,DIGI2");
      return;
    }
    if (!link_.radio()) {
      reply("?digipeaters only on a radio line (kiss: or agw:)");
      return;
    }
    via = *path;
  }
  peer_ = *call;
  // Set before the link is called, because link_connected() ignores news in any other state and a
  // link that answered at once would go unheard.
  state_ = LinkState::connecting;
  link_.connect(peer_, via);
}

void TncInterpreter::show_or_set_echo(const std::vector<std::string_view>& words) {
  show_or_set_flag(words, "ECHO", echo_);
}

void TncInterpreter::show_or_set_mycall(const std::vector<std::string_view>& words) {
  if (words.size() == 1) {
    reply("MYCALL " + settings_.mycall);
    return;
  }
  // Extra words end up as no call at all, so they get the same refusal as a bad one.
  const std::optional<std::string> call = words.size() == 2 ? tnc_callsign(words[1]) : std::nullopt;
  if (!call) {
    reply("?bad callsign");
    return;
  }
  reply("was " + settings_.mycall);
  settings_.mycall = *call;
  link_.configure(settings_);
}

// Serves ECHO, MONITOR and CONOK. `flag` is the live setting, so its old value has to be shown
// before it is overwritten.
void TncInterpreter::show_or_set_flag(const std::vector<std::string_view>& words, const char* name,
                                      bool& flag) {
  if (words.size() == 1) {
    reply(std::string(name) + " " + on_off(flag));
    return;
  }
  const std::optional<bool> on = words.size() == 2 ? tnc_on_off(words[1]) : std::nullopt;
  if (!on) {
    reply("?bad parameter");
    return;
  }
  reply(std::string("was ") + on_off(flag));
  flag = *on;
  link_.configure(settings_);
}

void TncInterpreter::show_or_set_parameter(const std::vector<std::string_view>& words,
                                           TncCommand command) {
  // The command must have a row in the parameter table, as execute() makes sure before calling;
  // the null result is not tested here.
  const TncParameter& p = *tnc_parameter(command);
  int& value = settings_.*p.field;
  if (words.size() == 1) {
    reply(std::string(p.name) + " " + std::to_string(value));
    return;
  }
  // -1 lies below every range in the table, so a word that is no number, or one word too many,
  // falls into the range message below.
  int number = -1;
  const std::string_view w = words[1];
  // Five digits are enough for the largest limit, 19200, and keep stoi within int. A sign is
  // refused along with other non-digits.
  if (words.size() == 2 && !w.empty() && w.size() <= 5 &&
      std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
    number = std::stoi(std::string(w));
  if (number < p.min || number > p.max) {
    reply("?bad parameter: " + std::string(p.name) + " takes " + std::to_string(p.min) + " to " +
          std::to_string(p.max));
    return;
  }
  reply("was " + std::to_string(value));
  value = number;
  link_.configure(settings_);
}

void TncInterpreter::show_or_set_unproto(const std::vector<std::string_view>& words) {
  // Gives the destination and path as they are typed, such as DEST VIA D1,D2. It reads the
  // settings when called, so the "was" reply must come before they change.
  auto text = [this] {
    std::string t = settings_.unproto;
    for (size_t i = 0; i < settings_.unproto_via.size(); ++i)
      t += (i == 0 ? " VIA " : ",") + settings_.unproto_via[i];
    return t;
  };
  if (words.size() == 1) {
    reply("UNPROTO " + text());
    return;
  }
  const std::optional<std::string> dest = tnc_callsign(words[1]);
  // Starts as an empty path rather than as no value: UNPROTO with a call alone is valid and
  // removes an earlier path.
  std::optional<std::vector<std::string>> via = std::vector<std::string>();
  if (words.size() > 2) via = tnc_via(std::vector<std::string_view>(words.begin() + 2, words.end()));
  if (!dest || !via) {
    reply("?bad parameter: give UNPROTO CALL or UNPROTO CALL V DIGI1,DIGI2");
    return;
  }
  reply("was " + text());
  settings_.unproto = *dest;
  settings_.unproto_via = *via;
  link_.configure(settings_);
}

void TncInterpreter::show_heard() {
  if (heard_.empty()) {
    reply("no stations heard");
    return;
  }
  for (const Heard& h : heard_) {
    std::tm tm{};
    localtime_r(&h.when, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%d-%b %H:%M:%S", &tm);
    std::string call = h.call;
    // Pads to ten columns to line up the times. A call in the form tnc_callsign() gives has at
    // most nine characters, as in ABCDEF-15, so a space remains; a longer one is not cut.
    call.resize(std::max<size_t>(call.size(), 10), ' ');
    reply(call + when);
  }
}

// Returns false, with the mode unchanged, when there is no connection and the mode needs one.
bool TncInterpreter::enter_connected_mode(Mode mode) {
  // On the radio, converse mode while not connected sends UI frames.
  const bool unproto = mode == Mode::converse && link_.radio();
  if (state_ != LinkState::connected && !unproto) {
    reply("?not connected");
    return false;
  }
  mode_ = mode;
  if (mode == Mode::transparent) {
    held_ = 0;
    // The guard time counts from here, so a Ctrl-C typed straight after TRANS is data and not the
    // start of an escape.
    last_input_ms_ = clock_();
    link_.set_transparent(true);
  }
  return true;
}

// Looks at mode_, so callers must run it before they set the new mode; otherwise the link would
// stay transparent.
void TncInterpreter::leave_transparent() {
  if (mode_ == Mode::transparent) link_.set_transparent(false);
}

// ---- from the link ---------------------------------------------------------------

void TncInterpreter::link_connected() {
  // News of a connection that is not being waited for, for instance after DISCONNECT stopped the
  // attempt, is ignored.
  if (state_ != LinkState::connecting) return;
  state_ = LinkState::connected;
  // The terminal is moved to converse mode, so a half-typed command is thrown away and cannot run
  // later.
  command_line_.clear();
  command_too_long_ = false;
  reply("*** CONNECTED to " + peer_);
  mode_ = Mode::converse;
}

// Passes through the connecting state so that link_connected() accepts the call. While another
// connection is up or being tried, the call is ignored here.
void TncInterpreter::link_incoming(const std::string& call) {
  if (state_ != LinkState::disconnected) return;
  peer_ = call;
  state_ = LinkState::connecting;
  link_connected();
}

void TncInterpreter::link_heard(const std::string& call, const std::string& line) {
  auto same = [&call](const Heard& h) { return h.call == call; };
  // Removing the old entry first keeps one entry per station, newest in front: with A, B, C
  // listed, hearing B again gives B, A, C. The oldest falls off past kHeardMax.
  heard_.erase(std::remove_if(heard_.begin(), heard_.end(), same), heard_.end());
  heard_.insert(heard_.begin(), Heard{call, std::time(nullptr)});
  if (heard_.size() > kHeardMax) heard_.pop_back();
  // Not while connected, where the lines would mix with the session's
  // (and its scripts'), and never into binary data.
  if (settings_.monitor && state_ != LinkState::connected && mode_ != Mode::transparent)
    reply(line);
}

void TncInterpreter::link_data(const uint8_t* data, size_t n) { emit(data, n); }

// Handles a lost connection and a failed connect alike. A session lost in converse or transparent
// mode goes to dropping, so that the rest of a file being sent is not run as commands; the other
// cases return to the prompt.
void TncInterpreter::link_disconnected(const std::string& reason) {
  if (state_ == LinkState::disconnected) return;
  const bool was_connected = state_ == LinkState::connected;
  state_ = LinkState::disconnected;
  if (!reason.empty()) reply("*** " + reason);
  // A failed connect with a reason shows the reason alone, a lost connection shows both lines, and
  // without a reason this line stands by itself.
  if (was_connected || reason.empty()) reply("*** DISCONNECTED");
  held_ = 0;
  converse_line_.clear();
  leave_transparent();
  if (was_connected && mode_ != Mode::command) {
    // Not asked for by the terminal, which may still be sending.
    dropping_ = true;
    reply(kDroppingNotice);
    return;
  }
  const bool was_in_command_mode = mode_ == Mode::command;
  mode_ = Mode::command;
  prompt();
  // A command half typed when the news came stays, and is shown again.
  if (was_in_command_mode && echo_) emit(command_line_);
}

// ---- to the terminal -------------------------------------------------------------

void TncInterpreter::emit(const uint8_t* data, size_t n) {
  if (n == 0) return;
  out_(data, n);
  last_out_ = data[n - 1];
}

void TncInterpreter::emit(std::string_view text) {
  emit(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// After a CR just the LF is missing; after other text both are sent. Nothing is added when the
// last byte was LF, so no blank lines appear.
void TncInterpreter::fresh_line() {
  if (last_out_ == '\n') return;
  emit(last_out_ == '\r' ? std::string_view("\n") : std::string_view("\r\n"));
}

void TncInterpreter::reply(std::string_view text) {
  fresh_line();
  emit(text);
  emit(std::string_view("\r\n"));
}

// No line end follows, so the command is typed beside the prompt and the next reply starts a line
// of its own.
void TncInterpreter::prompt() {
  fresh_line();
  emit(std::string_view("cmd:"));
}

}  // namespace host
