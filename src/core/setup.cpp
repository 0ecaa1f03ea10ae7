// The first-run setup dialogue: its questions and how each answer is read.
#include <cstdint>

#include "core/config.h"
#include "core/console.h"
#include "screen/window.h"

// The colour numbers of the setup lists, with their names as listed.
static const char* const config_color_names[16] = {
    "BLACK",      "BLUE",        "GREEN",       "CYAN",
    "RED",        "MAGENTA",     "BROWN",       "GRAY",
    "DARK GRAY",  "LIGHT BLUE",  "LIGHT GREEN", "LIGHT CYAN",
    "LIGET RED",  "LIGHT MAGENTA", "YELLOW",    "WHITE",
};

// Upper-cased first, so a and A are the same digit; no prefix, no suffix,
// nothing skipped, and only the last four digits count.
uint16_t config_parse_hex(const char* answer) {
  uint16_t value = 0;
  for (const char* p = answer; *p != '\0'; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return value;
}

// As the 16-bit C library's atoi: every step wraps in 16 bits.
int16_t config_parse_dec(const char* answer) {
  const char* p = answer;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  uint16_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<uint16_t>(value * 10 + (*p - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

static void config_ask(const char* question, char* answer) {
  win_printf("%s", question);
  con_read_line(answer, CON_FIELD_SIZE);
}

static void config_ask_text_color() {
  char answer[CON_FIELD_SIZE];
  do {
    win_printf("\r\n\r\nNow you can choose the text color. Here are the foreground\r\n");
    win_printf("colors you can choose from:\r\n");
    for (int n = 0; n < 16; ++n) win_printf("%-16s%d\r\n", config_color_names[n], n);
    config_ask("\r\n\r\nWhat is the NUMBER of the TEXT color you want? ", answer);
    config.text_color = config_parse_dec(answer);
    // Asking again could never end once the console has nothing more.
    if (config.text_color == config.back_color && con_input_ended())
      config.text_color = config.back_color == 15 ? 0 : 15;
  } while (config.text_color == config.back_color);
}

void config_run_setup() {
  char answer[CON_FIELD_SIZE];
  win_printf("No configuration file found, please answer the following questions!\r\n\r\n");
  win_printf("First we have to determine the serial port you want to use.\r\n");
  win_printf("Here are the normal serial port definitions:\r\n");
  win_printf("\r\nPort   Base\r\nName   Addr   Int\r\n----   ----   ---\r\n");
  win_printf("COM1:    3F8    4\r\nCOM2:    2F8    3\r\n");
  win_printf("COM3:    3E8    4\r\nCOM4:    2E8    3\r\n\r\n");

  config_ask("What is the Base Addr of your port? ", answer);
  config.port_base = config_parse_hex(answer);
  // The address is read as typed, so a C-style prefix gives port 0.
  if (answer[0] == '0' && (answer[1] == 'x' || answer[1] == 'X'))
    win_printf("\r\n%s is read as %X: type the address without 0x, such as 3F8.", answer, config.port_base);
  config_ask("\n\rWhat is the interrupt number of your port? ", answer);
  config.irq = config_parse_dec(answer);
  config_ask("\n\rWhat is the speed of your port? ", answer);
  config.speed = static_cast<uint16_t>(config_parse_dec(answer));
  config_ask("\n\rDo you want to wait when CTS (Clear to Send) is not true? ", answer);
  config.cts_wait = (answer[0] == 'Y' || answer[0] == 'y') ? 1 : 0;

  win_printf("\r\n\r\nNow you can choose the display colors. Here are the background\r\n");
  win_printf("colors you can choose from:\r\n");
  for (int n = 0; n < 8; ++n) win_printf("%-10s%d\r\n", config_color_names[n], n);
  config_ask("\r\n\r\nWhat is the NUMBER of the BACKGROUND color you want? ", answer);
  config.back_color = config_parse_dec(answer);

  config_ask_text_color();
}
