// F7: feeds the messages of a prepared text file into the BBS's
// message-entry dialogue. Each message is a send line, a title line, body
// lines and an end line (or the end of the file); every line sent waits
// for its echo, and the board's prompts are awaited between the parts.
// A report of the link's end stops the command: nothing more is sent.
#include "forward/forward_file.h"

#include <cstring>

#include "core/console.h"
#include "forward/end_line.h"
#include "forward/line_exchange.h"
#include "pc/pc.h"
#include "screen/window.h"

constexpr int FWD_FILE_LINE_SIZE = 100;
// Each read takes at most this many bytes of the file, its LF included;
// a longer file line arrives in pieces that are sent as lines of their own.
constexpr int FWD_FILE_PIECE = 89;

// The forward file as it is read, piece by piece.
struct FwdFileReader {
  PcFile* file = nullptr;
  bool cut = false;  // the last piece ended at the limit, not at a line end
};

// The next line or piece, cut at its LF; false when the file has no
// further line. A line end that directly follows a cut piece is that
// piece's own, not an empty line.
static bool fwd_file_next(char* line, FwdFileReader& in) {
  for (;;) {
    if (pc_fgets(line, FWD_FILE_PIECE + 1, in.file) == nullptr) return false;
    const bool after_cut = in.cut;
    char* lf = std::strchr(line, '\n');
    in.cut = lf == nullptr && std::strlen(line) == FWD_FILE_PIECE;
    if (lf == nullptr) return true;
    *lf = '\0';
    if (!(after_cut && line[0] == '\0')) return true;
  }
}

static bool fwd_is_send_line(const char* line) { return line[0] == 'S' || line[0] == 's'; }

// Sends a line, then waits for the prompt unless there is none; false once
// the link has ended.
static bool fwd_exchange(const char* text, const char* prompt) {
  if (fwd_send_line(text) == FwdResult::link_lost) return false;
  return prompt == nullptr || fwd_wait_prompt(prompt) == FwdResult::done;
}

// One message: the send line in `line`, its title, the body lines up to
// the end line, or "ex" at the file's end. Leaves the line after the
// message in `line`, or `more` false when the file has ended.
static FwdResult fwd_file_message(char* line, const char* title, FwdFileReader& in, bool& more) {
  if (!fwd_exchange(line, "Enter") || !fwd_exchange(title, "Enter")) return FwdResult::link_lost;
  more = fwd_file_next(line, in);
  while (more && !fwd_is_slash_ex(line)) {
    if (!fwd_exchange(line, nullptr)) return FwdResult::link_lost;
    more = fwd_file_next(line, in);
  }
  if (!fwd_exchange(more ? line : "ex", ">")) return FwdResult::link_lost;
  if (more) more = fwd_file_next(line, in);
  return FwdResult::done;
}

void forward_from_file() {
  char name[CON_FIELD_SIZE];
  win_printf("Enter name of file to forward: ");
  con_read_line(name, CON_FIELD_SIZE);
  char* lf = std::strchr(name, '\n');
  if (lf != nullptr) *lf = '\0';

  FwdFileReader in;
  in.file = pc_fopen(name, "r");
  if (in.file == nullptr) {
    win_printf("Unable to open %s\r\n", name);
    return;
  }
  win_printf("\r\n");

  fwd_begin();
  char line[FWD_FILE_LINE_SIZE];
  char title[FWD_FILE_LINE_SIZE];
  bool more = fwd_file_next(line, in);
  while (more) {
    if (!fwd_is_send_line(line)) {
      win_printf("Expected an S command to send, found%s\r\n", line);
      win_printf("Forwarding aborted, you are back in manual mode\r\n");
      break;
    }
    // Read ahead: a send line that the file ends after starts no message.
    if (!fwd_file_next(title, in)) {
      win_printf("Nothing follows the send line %s: that message was not sent\r\n", line);
      break;
    }
    if (fwd_file_message(line, title, in, more) == FwdResult::link_lost) {
      win_printf("\r\nForwarding stopped: the link has ended; the rest of %s was not sent\r\n", name);
      break;
    }
  }
  pc_fclose(in.file);
}
