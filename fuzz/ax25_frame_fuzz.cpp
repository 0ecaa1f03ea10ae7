// libFuzzer entry: see ax25_fuzz_targets.h.
#include "ax25_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ax25_frame(data, size);
  return 0;
}
