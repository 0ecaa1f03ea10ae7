#include "yapp/yapp.h"
void yapp_receive() {}
