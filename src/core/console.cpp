// Line input from the console for file names and setup answers.
#include "core/console.h"

#include "pc/pc.h"

static bool con_ended = false;

int con_read_line(char* field, int size) {
  if (size <= 0) return 0;
  field[0] = '\0';
  const int n = pc_read_line(field, size);
  if (n < 0) {
    con_ended = true;
    field[0] = '\0';
    return 0;
  }
  // The console keeps at most size - 1 characters; terminate whatever it did.
  const int len = n < size - 1 ? n : size - 1;
  field[len] = '\0';
  return len;
}

bool con_input_ended() { return con_ended; }

void con_reset() { con_ended = false; }
