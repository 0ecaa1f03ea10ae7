/*
 * Shows the key help, or returns at once if the screen cannot be saved.
 */
#pragma once
void show_help();
