// The keyboard step of the main loop: one key, one action.
#include "core/dispatch.h"

#include "core/help.h"
#include "core/keyboard.h"
#include "core/main_loop.h"
#include "core/shell.h"
#include "forward/forward_file.h"
#include "forward/poll.h"
#include "screen/scroll_view.h"
#include "screen/window.h"
#include "serial/com.h"
#include "transfer/capture.h"
#include "transfer/password.h"
#include "transfer/upload.h"
#include "yapp/yapp.h"

struct KeyCommand {
  KeyCode key;
  void (*run)();
};

static const KeyCommand dispatch_commands[] = {
    {KEY_F1, show_help},         {KEY_F2, yapp_receive},
    {KEY_F3, yapp_send},         {KEY_F4, capture_open},
    {KEY_F5, send_ascii_file},   {KEY_F6, capture_close},
    {KEY_F7, forward_from_file}, {KEY_F8, send_password},
    {KEY_F9, dos_shell},         {KEY_F10, poll_messages},
};
static_assert(sizeof dispatch_commands / sizeof dispatch_commands[0] == 10,
              "F1 to F10 each start one command");

static void dispatch_scroll(KeyCode key) {
  // Down and Page Down have nothing to show below the bottom row.
  if ((key == KEY_DOWN || key == KEY_PAGE_DOWN) && cursor_row() == 25) return;
  scroll_view(key);
}

bool dispatch_key() {
  const KeyCode key = kbd_read();
  if (key == KEY_NONE) return false;

  if (key == KEY_ALT_X) quit_program();
  for (const KeyCommand& c : dispatch_commands) {
    if (c.key == key) {
      c.run();
      return true;
    }
  }
  switch (key) {
    case KEY_HOME:
    case KEY_UP:
    case KEY_PAGE_UP:
    case KEY_END:
    case KEY_DOWN:
    case KEY_PAGE_DOWN:
      dispatch_scroll(key);
      return true;
    default:
      break;
  }
  // Extended keys without a command (Insert, Delete, F11, Alt+letters,
  // Left, Right...) send nothing: their low byte is no character.
  if (key >= 1 && key <= 255) com_putc(static_cast<uint16_t>(key));
  return true;
}
