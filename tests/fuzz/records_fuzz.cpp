/*
 * Feeds each libFuzzer input to fuzzRecords; 0 is returned only if nothing threw.
 */
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzRecords(data, size);
  return 0;
}
