// F10: lets the BBS forward its waiting messages to this station and
// appends everything received to the poll file. The board takes a message
// as delivered once it sees "F>" after it, so each message and its
// separator are on disk before that "F>" goes out; a write that fails
// ends the poll there.
#include "forward/poll.h"

#include <cstdio>

#include "core/console.h"
#include "forward/end_line.h"
#include "forward/line_exchange.h"
#include "pc/pc.h"
#include "screen/window.h"

constexpr const char* POLL_DEFAULT_NAME = "POLL.DAT";
constexpr const char* POLL_IDENTIFIER = "[KAVOT-1.05-H$]";
constexpr const char* POLL_PROMPT = "F>";
constexpr char POLL_CTRL_Z = 26;

constexpr const char* POLL_SEPARATOR_RULE =
    "---------------------------------------------------------------\n";
constexpr const char* POLL_SEPARATOR_TEXT = "           * * *      END OF MESSAGE       * * *\n";
constexpr const char* POLL_SEPARATOR_LAST =
    "---------------------------------------------------------------\n\n\n";

constexpr const char* POLL_WEEKDAYS[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* POLL_MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

static bool poll_is_end_line(const char* line) {
  return line[0] == POLL_CTRL_Z || fwd_is_slash_ex(line);
}

// The header: the local date and time, which bring their own line end.
static bool poll_write_header(PcFile* file) {
  const PcDateTime now = pc_localtime(pc_time());
  char when[64];
  std::snprintf(when, sizeof when, "%s %s %02d %02d:%02d:%02d %4d\n", POLL_WEEKDAYS[now.weekday],
                POLL_MONTHS[now.month - 1], now.day, now.hour, now.minute, now.second, now.year);
  return pc_fprintf(file, "Following msgs received %s\n", when) >= 0;
}

static bool poll_write_line(PcFile* file, const char* line) {
  return pc_fprintf(file, "%s\n", line) >= 0;
}

static bool poll_write_separator(PcFile* file) {
  return pc_fputs(POLL_SEPARATOR_RULE, file) >= 0 && pc_fputs(POLL_SEPARATOR_TEXT, file) >= 0 &&
         pc_fputs(POLL_SEPARATOR_LAST, file) >= 0;
}

// How a step of the dialogue ended: the poll goes on, the poll is over
// (the link's end or Alt/X), or a write to the poll file failed.
enum class PollStatus { more, done, write_failed };

// The pieces of a received line that follow a cut one, up to the line's
// end; written to the file when `store` is set. Only a line's first piece
// is ever judged: the rest is text whatever it starts with.
static PollStatus poll_finish_line(PcFile* file, char* line, FwdRead got, bool store) {
  while (got == FwdRead::cut) {
    got = fwd_read_line(line, FWD_LINE_SIZE);
    if (got == FwdRead::alt_x) return PollStatus::done;
    if (store && !poll_write_line(file, line)) return PollStatus::write_failed;
  }
  return PollStatus::more;
}

// Reads the lines of one accepted message up to its end line and stores
// them with the separator on disk.
static PollStatus poll_receive_message(PcFile* file, char* line) {
  for (;;) {
    const FwdRead got = fwd_read_line(line, FWD_LINE_SIZE);
    if (got == FwdRead::alt_x) return PollStatus::done;
    const bool end = poll_is_end_line(line);
    if (!end && !poll_write_line(file, line)) return PollStatus::write_failed;
    const PollStatus rest = poll_finish_line(file, line, got, !end);
    if (rest != PollStatus::more) return rest;
    if (end) {
      if (!poll_write_separator(file) || pc_fcommit(file) != 0) return PollStatus::write_failed;
      return PollStatus::more;
    }
  }
}

// Runs the dialogue until the link ends, Alt/X, or a write fails.
static PollStatus poll_dialogue(PcFile* file) {
  char line[FWD_LINE_SIZE];
  if (fwd_send_line(POLL_IDENTIFIER) == FwdResult::link_lost) return PollStatus::done;
  if (fwd_send_line(POLL_PROMPT) == FwdResult::link_lost) return PollStatus::done;
  for (;;) {
    const FwdRead got = fwd_read_line(line, FWD_LINE_SIZE);
    if (got == FwdRead::alt_x || fwd_names_link_end(line)) return PollStatus::done;
    if (!poll_write_line(file, line)) return PollStatus::write_failed;
    // Only a capital S offers a message.
    const bool offer = line[0] == 'S';
    const PollStatus rest = poll_finish_line(file, line, got, true);
    if (rest != PollStatus::more) return rest;
    if (!offer) continue;
    if (fwd_send_line("OK") == FwdResult::link_lost) return PollStatus::done;
    const PollStatus message = poll_receive_message(file, line);
    if (message != PollStatus::more) return message;
    if (fwd_send_line(POLL_PROMPT) == FwdResult::link_lost) return PollStatus::done;
  }
}

static void poll_report_write_error(const char* name) {
  win_printf("Poll stopped: unable to write %s: %s\r\n", name, pc_strerror(pc_errno()));
}

void poll_messages() {
  char name[CON_FIELD_SIZE];
  win_printf("Enter file name to capture forwarding into [POLL.DAT]: ");
  con_read_line(name, CON_FIELD_SIZE);
  win_printf("\r\n");
  if (name[0] == '\0') std::snprintf(name, sizeof name, "%s", POLL_DEFAULT_NAME);

  PcFile* file = pc_fopen(name, "a");
  if (file == nullptr) {
    win_printf("Unable to create %s\n", name);
    return;
  }
  fwd_begin();
  // A file that cannot take the header is found before the board is asked.
  if (!poll_write_header(file) || pc_fcommit(file) != 0 ||
      poll_dialogue(file) == PollStatus::write_failed) {
    poll_report_write_error(name);
    pc_fclose(file);
    return;
  }
  if (pc_fclose(file) != 0) {
    poll_report_write_error(name);
    return;
  }
  win_printf("Poll terminated\n");
}
