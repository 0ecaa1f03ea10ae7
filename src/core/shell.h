/*
 * Runs the COMSPEC interpreter over a saved screen; without that save nothing starts.
 */
#pragma once
void dos_shell();
