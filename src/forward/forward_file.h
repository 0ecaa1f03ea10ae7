/*
 * Sends a text file's messages one by one, stopping once the link ends.
 */
#pragma once
void forward_from_file();
