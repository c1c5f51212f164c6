// libFuzzer's entry; LORVANE_FUZZ_TARGET names the function of targets.h.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::LORVANE_FUZZ_TARGET(data, size); }
