// Program entry, the main loop and the orderly end.
#pragma once

// The program's entry point, run on the machine; never returns.
[[noreturn]] void kavot_main();
// One pass of the main loop: one receive step, one keyboard step, and the
// idle call when neither found anything.
void main_loop_pass();
[[noreturn]] void quit_program();
