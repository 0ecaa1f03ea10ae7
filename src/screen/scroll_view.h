/*
 * Entry to the scrollback viewer, which blocks until Escape.
 */
#pragma once
#include "core/keyboard.h"
/* start_key is handled first, before any key is read. */
void scroll_view(KeyCode start_key);
