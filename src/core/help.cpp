// The help screen: the key commands and the settings of this run, shown
// over the terminal screen until a key is pressed.
#include "core/help.h"

#include "core/config.h"
#include "core/keyboard.h"
#include "pc/pc.h"
#include "screen/screen_stack.h"
#include "screen/window.h"

static const char* const help_lines[] = {
    "F1    This display              F2    Receive YAPP\r\n",
    "F3    Send YAPP                 F4    Capture to file\r\n",
    "F5    Send ASCII file           F6    End capture\r\n",
    "F7    Forward from file         F8    Send password\r\n",
    "F9    DOS SHELL                 F10   Poll for msgs          Alt/X Terminate\r\n",
    "\nThe arrow keys, Page Up, Page Down, Home and End may be used to scroll\r\n",
    "thru the last 800 lines. Use Escape to exit scrolling. Use F1 for this help.\r\n\n",
};

void show_help() {
  // Without a saved copy the terminal screen could not be given back, so
  // the help is not shown; scr_push has told the user why.
  int depth = scr_depth();
  scr_push();
  if (scr_depth() == depth) return;

  win_clear();
  for (const char* line : help_lines) win_puts(line);
  show_setup_values();
  win_puts("Press a key to continue");
  while (kbd_read() == KEY_NONE) pc_idle_key_wait();
  scr_pop();
}
