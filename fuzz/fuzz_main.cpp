// The libFuzzer entry of a fuzzer executable, which holds exactly one target.
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kobune_fuzz::Body body = kobune_fuzz::registry().at(0).body;
  return body(data, size);
}
