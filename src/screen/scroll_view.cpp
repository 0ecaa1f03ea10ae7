#include "screen/scroll_view.h"
void scroll_view(KeyCode) {}
