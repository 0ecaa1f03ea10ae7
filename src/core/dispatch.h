// The keyboard step of the main loop: function keys start commands,
// character keys go out on the line.
#pragma once

// Returns true when a key was read (whatever it did).
bool dispatch_key();
