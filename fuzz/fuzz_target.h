// One fuzz target: a body that takes any bytes and either returns or
// crashes (a sanitizer report or a failed check). The same body runs under
// libFuzzer (fuzz_main.cpp, clang build) and under the replay program that
// CTest runs on every kept crash input (replay_main.cpp, normal build).
//
//   KOBUNE_FUZZ_TARGET(header_scan) { ...use data, size...; return 0; }
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace kobune_fuzz {

using Body = int (*)(const uint8_t* data, size_t size);

struct Target {
  const char* name;
  Body body;
};

std::vector<Target>& registry();

struct Registration {
  Registration(const char* name, Body body) { registry().push_back({name, body}); }
};

// A broken invariant: print it and abort, so that libFuzzer keeps the input
// and the replay test fails in every build type (assert is off in Release).
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace kobune_fuzz

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::kobune_fuzz::fail(#cond, __FILE__, __LINE__))

#define KOBUNE_FUZZ_TARGET(name)                                                            \
  static int fuzzBody_##name(const uint8_t* data, size_t size);                             \
  static const ::kobune_fuzz::Registration fuzzRegistration_##name(#name, fuzzBody_##name); \
  static int fuzzBody_##name(const uint8_t* data, size_t size)
