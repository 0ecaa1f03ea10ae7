// Keyboard reader, the Ctrl+Break hook, and the key codes the program tests.
#pragma once

#include <cstdint>

// -1: no key; 1..255 (never 0xE0): the character; 1000 + scan code: a key
// whose character byte is 0 or 0xE0.
using KeyCode = int16_t;

constexpr KeyCode KEY_NONE = -1;
constexpr KeyCode KEY_CTRL_C = 3;
constexpr KeyCode KEY_ESCAPE = 27;
constexpr KeyCode KEY_ALT_X = 1045;
constexpr KeyCode KEY_F1 = 1059;
constexpr KeyCode KEY_F2 = 1060;
constexpr KeyCode KEY_F3 = 1061;
constexpr KeyCode KEY_F4 = 1062;
constexpr KeyCode KEY_F5 = 1063;
constexpr KeyCode KEY_F6 = 1064;
constexpr KeyCode KEY_F7 = 1065;
constexpr KeyCode KEY_F8 = 1066;
constexpr KeyCode KEY_F9 = 1067;
constexpr KeyCode KEY_F10 = 1068;
constexpr KeyCode KEY_HOME = 1071;
constexpr KeyCode KEY_UP = 1072;
constexpr KeyCode KEY_PAGE_UP = 1073;
constexpr KeyCode KEY_LEFT = 1075;
constexpr KeyCode KEY_RIGHT = 1077;
constexpr KeyCode KEY_END = 1079;
constexpr KeyCode KEY_DOWN = 1080;
constexpr KeyCode KEY_PAGE_DOWN = 1081;

KeyCode kbd_read();
int16_t kbd_detect_enhanced();
void kbd_hook_install();
void kbd_hook_remove();
void kbd_break_hook();
// True when the next waiting keystroke is Alt/X; takes nothing. Lets a
// wait that must not consume keys still offer the way out.
bool kbd_alt_x_waiting();
void kbd_reset();
