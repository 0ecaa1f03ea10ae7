/*
 * Declares the one call that runs a whole forwarding poll.
 */
#pragma once
void poll_messages();
