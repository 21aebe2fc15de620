// log2 of a count, in plain double arithmetic.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace lzh {

// The encoder prices symbols and block cuts with logarithms of counts. The
// C library's log2 picks its code by the processor it runs on, so its last
// bit (and with it a tie between two choices) could differ between
// machines; this one gives the same double everywhere, and the tools need
// no maths library to start. Relative error below 1e-15; exact at powers
// of two. n = 0 gives 0.
inline double log2Of(uint64_t n) {
  if (n == 0) return 0;
  // n as a double is m * 2^e with m in [1, 2), both read from its bits
  // (exact below 2^53, the nearest double above).
  const uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(n));
  int e = static_cast<int>(bits >> 52) - 1023;
  double m = std::bit_cast<double>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52));
  // Folded into [sqrt(1/2), sqrt(2)] so that the series below converges
  // fast.
  if (m > 1.4142135623730951) {
    m *= 0.5;
    ++e;
  }
  // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172: twelve terms of
  // the odd series reach below the last bit.
  const double s = (m - 1) / (m + 1);
  const double s2 = s * s;
  constexpr double kOdd[] = {1.0 / 1,  1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,  1.0 / 11,
                             1.0 / 13, 1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21, 1.0 / 23};
  double sum = kOdd[11];
  for (int k = 10; k >= 0; --k) sum = kOdd[k] + s2 * sum;
  constexpr double kInvLn2 = 1.4426950408889634074;
  return e + 2 * s * sum * kInvLn2;
}

// The same for a symbol's count: the encoder prices every symbol at every
// estimate, and most counts are small, so those come from a table made on
// the first estimate (not at the start of every program that links the
// library: 4,096 logarithms would cost a reading tool more than decoding a
// small archive).
inline double log2OfCount(uint64_t n) {
  static const std::array<double, 4096> table = [] {
    std::array<double, 4096> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = log2Of(i);
    return t;
  }();
  return n < table.size() ? table[n] : log2Of(n);
}

}  // namespace lzh
