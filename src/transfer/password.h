/*
 * Answers the board's on-screen challenge over the serial line.
 */
#pragma once
/* Sends nothing unless all four answer bytes could be read. */
void send_password();
