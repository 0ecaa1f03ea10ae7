// Remote password answer (F8). The board's challenge is a usage-statistics
// line on the screen carrying four numbers; the answer is the four bytes at
// those offsets in PASSWORD.RMT, then CR. Nothing of the file or of the
// answer is ever shown.
#include "transfer/password.h"

#include <cstdint>
#include <cstring>

#include "core/config.h"
#include "pc/pc.h"
#include "screen/window.h"
#include "serial/com.h"

constexpr int PW_ROWS = 25;
constexpr int PW_COLS = 80;
constexpr int PW_SCREEN_CHARS = PW_ROWS * PW_COLS;
constexpr int PW_ANSWER_BYTES = 4;
constexpr uint8_t PW_CR = 13;

static const char PW_KEY[] = "Usage stats: Users=";
static const char PW_FILE_NAME[] = "PASSWORD.RMT";

// The character bytes of the whole screen, rows joined with no separator
// (so a challenge may wrap), and a terminating zero.
static char pw_screen[PW_SCREEN_CHARS + 1];

static void pw_read_screen() {
  const uint8_t* cells = pc_ptr(video_seg, 0);
  for (int i = 0; i < PW_SCREEN_CHARS; ++i) pw_screen[i] = static_cast<char>(cells[2 * i]);
  pw_screen[PW_SCREEN_CHARS] = '\0';
}

// The lowest challenge on the screen: rows are tried from the bottom up,
// each search running from the row's start onward.
static const char* pw_find_challenge() {
  for (int row = PW_ROWS; row >= 1; --row) {
    const char* match = std::strstr(pw_screen + (row - 1) * PW_COLS, PW_KEY);
    if (match) return match;
  }
  return nullptr;
}

static bool pw_is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal number as the board writes it, held modulo 65536: -1 counts
// down to 65535, and text that is no number reads as 0.
static uint16_t pw_number(const char* s) {
  while (pw_is_space(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  uint16_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*s - '0'));
  return negative ? static_cast<uint16_t>(0u - value) : value;
}

// The four offsets in the order Users, rcvd, sent, Max; false when a
// label is missing after the key.
static bool pw_parse_challenge(const char* key, uint16_t offsets[PW_ANSWER_BYTES]) {
  const char* rcvd = std::strstr(key, "rcvd=");
  const char* sent = rcvd ? std::strstr(rcvd, "sent=") : nullptr;
  const char* max = sent ? std::strstr(sent, "Max=") : nullptr;
  if (!max) return false;
  offsets[0] = pw_number(key + std::strlen(PW_KEY));
  offsets[1] = pw_number(rcvd + 5);
  offsets[2] = pw_number(sent + 5);
  offsets[3] = pw_number(max + 4);
  return true;
}

static void pw_forget(uint8_t* answer) {
  volatile uint8_t* p = answer;
  for (int i = 0; i < PW_ANSWER_BYTES; ++i) p[i] = 0;
}

void send_password() {
  pw_read_screen();
  const char* key = pw_find_challenge();
  if (!key) {
    win_printf("Unable to locate Usage stats: line on screen\r\n");
    return;
  }
  uint16_t offsets[PW_ANSWER_BYTES];
  if (!pw_parse_challenge(key, offsets)) {
    win_printf("Usage stats: line is incomplete, nothing sent\r\n");
    return;
  }
  PcFile* f = pc_fopen(PW_FILE_NAME, "rb");
  if (!f) {
    win_printf("Unable to open PASSWORD.RMT\r\n");
    return;
  }
  // All four bytes are read before any is sent: a half answer would only
  // cost the user a failed attempt at the board.
  uint8_t answer[PW_ANSWER_BYTES] = {};
  for (int i = 0; i < PW_ANSWER_BYTES; ++i) {
    const int c = pc_fseek(f, static_cast<long>(offsets[i]), 0) == 0 ? pc_fgetc(f) : -1;
    if (c == -1) {
      pc_fclose(f);
      pw_forget(answer);
      win_printf("PASSWORD.RMT is shorter than offset %u, nothing sent\r\n", static_cast<unsigned>(offsets[i]));
      return;
    }
    answer[i] = static_cast<uint8_t>(c);
  }
  pc_fclose(f);
  for (int i = 0; i < PW_ANSWER_BYTES; ++i) com_putc(answer[i]);
  com_putc(PW_CR);
  pw_forget(answer);
}
