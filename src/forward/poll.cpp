// F10: lets the BBS forward its waiting messages to this station and
// appends everything received to the poll file. The board takes a message
// as delivered once it sees "F>" after it, so each message and its
// separator are on disk before that "F>" goes out; a write that fails
// ends the poll there.
#include "forward/poll.h"

#include <cstdio>
#include <cstring>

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

static bool poll_ends_link(const char* line) {
  return std::strstr(line, "<PACTOR STANDBY>") != nullptr ||
         std::strstr(line, "<GTOR STANDBY>") != nullptr ||
         std::strstr(line, "*** DISCONNECTED") != nullptr;
}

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

// Reads the lines of one accepted message up to its end line and stores
// them with the separator on disk. False on Alt/X or a failed write
// (`write_failed` tells which).
static bool poll_receive_message(PcFile* file, char* line, bool& write_failed) {
  for (;;) {
    if (fwd_read_line(line, FWD_LINE_SIZE) == 1) return false;
    if (poll_is_end_line(line)) {
      write_failed = !poll_write_separator(file) || pc_fcommit(file) != 0;
      return !write_failed;
    }
    if (!poll_write_line(file, line)) {
      write_failed = true;
      return false;
    }
  }
}

// Runs the dialogue until the link ends, Alt/X, or a write fails; true
// when a write failed.
static bool poll_dialogue(PcFile* file) {
  char line[FWD_LINE_SIZE];
  fwd_send_line(POLL_IDENTIFIER);
  fwd_send_line(POLL_PROMPT);
  for (;;) {
    if (fwd_read_line(line, FWD_LINE_SIZE) == 1) return false;
    if (poll_ends_link(line)) return false;
    if (!poll_write_line(file, line)) return true;
    // Only a capital S offers a message.
    if (line[0] != 'S') continue;
    fwd_send_line("OK");
    bool write_failed = false;
    if (!poll_receive_message(file, line, write_failed)) return write_failed;
    fwd_send_line(POLL_PROMPT);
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
  // A file that cannot take the header is found before the board is asked.
  if (!poll_write_header(file) || pc_fcommit(file) != 0 || poll_dialogue(file)) {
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
