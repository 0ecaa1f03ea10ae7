// The command shell: the system's command interpreter runs over the
// terminal screen until the user leaves it.
#include "core/shell.h"

#include "pc/pc.h"
#include "screen/screen_stack.h"
#include "screen/window.h"

void dos_shell() {
  int depth = scr_depth();
  scr_push();
  if (scr_depth() == depth) return;

  win_clear();
  win_printf("Type EXIT to return to KAVOT!\r\n");
  // An interpreter that is not named or does not start is not reported:
  // the terminal screen simply comes back.
  const char* comspec = pc_getenv("COMSPEC");
  if (comspec != nullptr) pc_spawn(comspec);
  scr_pop();
}
