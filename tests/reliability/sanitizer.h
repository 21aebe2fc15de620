// Whether the tests run under a sanitizer. AddressSanitizer and
// ThreadSanitizer reserve far more address space than a memory limit
// allows, and they make the encoder many times slower, so the long tests do
// less there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KOBUNE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KOBUNE_SANITIZED 1
#endif
#endif

#ifdef KOBUNE_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
