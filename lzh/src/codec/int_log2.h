// log2 of a count, in plain double arithmetic.
#pragma once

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
  int e = 63 - __builtin_clzll(n);
  // m = n / 2^e in [1, 2), then folded into [sqrt(1/2), sqrt(2)] so that
  // the series below converges fast.
  double m = static_cast<double>(n) / static_cast<double>(uint64_t{1} << e);
  if (m > 1.4142135623730951) {
    m *= 0.5;
    ++e;
  }
  // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172: eleven terms of
  // the odd series reach below the last bit.
  const double s = (m - 1) / (m + 1);
  const double s2 = s * s;
  double sum = 1.0 / 23;
  for (int k = 21; k >= 1; k -= 2) sum = 1.0 / k + s2 * sum;
  constexpr double kInvLn2 = 1.4426950408889634074;
  return e + 2 * s * sum * kInvLn2;
}

}  // namespace lzh
