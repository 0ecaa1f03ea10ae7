#include "core/help.h"
void show_help() {}
