#include "core/shell.h"
void dos_shell() {}
