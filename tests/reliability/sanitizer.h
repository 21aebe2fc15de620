// Whether the tests run under AddressSanitizer: it reserves far more
// address space than a memory limit allows, and it makes the encoder many
// times slower, so the long tests do less there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KOBUNE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOBUNE_ASAN 1
#endif
#endif

#ifdef KOBUNE_ASAN
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
