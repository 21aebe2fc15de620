// Bit costs of literals and matches, taken from the statistics of the items
// parsed lately, so that the parser can tell whether a short or distant
// match is worth its position code. Costs are in sixteenths of a bit.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/block_writer.h"
#include "codec/int_log2.h"

namespace lzh {

class CostModel {
 public:
  static constexpr int kUnit = 16;

  explicit CostModel(int np) : np_(np) {
    for (int i = 0; i < 256; ++i) lit_[i] = 8 * kUnit;
    for (int l = kMinMatch; l <= kMaxMatch; ++l)
      len_[l] = static_cast<uint16_t>((l < 8 ? 6 + l / 3 : 10) * kUnit);
    for (int s = 0; s < np; ++s) slot_[s] = static_cast<uint16_t>((4 + (s > 1 ? s - 1 : 0)) * kUnit);
    avgLit_ = 8 * kUnit;
  }

  // Takes the frequencies of the items parsed lately: each symbol is priced
  // at its share of the total, in fractions of a bit, which is cheaper than
  // building the codes and as good a guide. A symbol they do not hold is
  // priced as a rare one.
  void update(const BlockStats& stats) {
    uint32_t total = 0;
    for (int i = 0; i < kNC; ++i) total += stats.cfreq[i];
    uint32_t ptotal = 0;
    for (int s = 0; s < np_; ++s) ptotal += stats.pfreq[s];
    const double lt = log2OfCount(total);
    const double lp = log2OfCount(ptotal);
    auto price = [](uint32_t f, double logTotal) {
      if (f == 0) return kRare * kUnit;
      const double bits = std::clamp(logTotal - log2OfCount(f), 1.0, 16.0);
      return static_cast<int>(bits * kUnit + 0.5);
    };
    uint64_t bits = 0;
    for (int i = 0; i < 256; ++i) {
      lit_[i] = static_cast<uint16_t>(price(stats.cfreq[i], lt));
      bits += uint64_t{stats.cfreq[i]} * lit_[i];
    }
    uint32_t literals = total;
    for (int i = 256; i < kNC; ++i) literals -= stats.cfreq[i];
    avgLit_ = literals ? static_cast<int>(bits / literals) : 8 * kUnit;
    for (int l = kMinMatch; l <= kMaxMatch; ++l) len_[l] = static_cast<uint16_t>(price(stats.cfreq[256 + l - kMinMatch], lt));
    for (int s = 0; s < np_; ++s)
      slot_[s] = static_cast<uint16_t>(price(stats.pfreq[s], lp) + (s > 1 ? s - 1 : 0) * kUnit);
  }

  int literal(uint8_t b) const { return lit_[b]; }
  int averageLiteral() const { return avgLit_; }
  int match(unsigned length, unsigned distance) const {
    return len_[length] + slot_[positionSlot(distance - 1)];
  }
  // What a match saves against sending its bytes as typical literals.
  int gain(unsigned length, unsigned distance) const {
    return static_cast<int>(length) * avgLit_ - match(length, distance);
  }

 private:
  static constexpr int kRare = 12;
  int np_;
  uint16_t lit_[256];
  uint16_t len_[kMaxMatch + 1];
  uint16_t slot_[kMaxNP];
  int avgLit_;
};

}  // namespace lzh
