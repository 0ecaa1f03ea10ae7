#include "transfer/password.h"
void send_password() {}
