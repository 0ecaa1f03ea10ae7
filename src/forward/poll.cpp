#include "forward/poll.h"
void poll_messages() {}
