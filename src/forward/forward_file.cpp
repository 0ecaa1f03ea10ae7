#include "forward/forward_file.h"
void forward_from_file() {}
