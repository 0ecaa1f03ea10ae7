// One line typed at the console into a 100-byte field (file names, setup
// answers): at most 99 characters, the line end not kept.
#pragma once

constexpr int CON_FIELD_SIZE = 100;

// Returns the length; an ended console input gives an empty line.
int con_read_line(char* field, int size = CON_FIELD_SIZE);
// True once a read has found the console input ended: no answer will
// ever come, so a question asked again would be asked for ever.
bool con_input_ended();
void con_reset();
