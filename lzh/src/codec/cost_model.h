// Bit costs of literals and matches, taken from the code lengths of the
// previous block, so that the parser can tell whether a short or distant
// match is worth its position code. Costs are in sixteenths of a bit.
#pragma once

#include <cstdint>

#include "codec/block_writer.h"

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

  // Takes the lengths a block was written with and the frequencies it had.
  // A symbol the block did not use is priced as a rare one.
  void update(const BlockLengths& used, const BlockStats& stats) {
    uint64_t bits = 0, count = 0;
    for (int i = 0; i < 256; ++i) {
      lit_[i] = static_cast<uint16_t>((used.c[i] ? used.c[i] : kRare) * kUnit);
      bits += uint64_t{stats.cfreq[i]} * lit_[i];
      count += stats.cfreq[i];
    }
    avgLit_ = count ? static_cast<int>(bits / count) : 8 * kUnit;
    for (int l = kMinMatch; l <= kMaxMatch; ++l) {
      uint8_t c = used.c[256 + l - kMinMatch];
      len_[l] = static_cast<uint16_t>((c ? c : kRare) * kUnit);
    }
    for (int s = 0; s < np_; ++s)
      slot_[s] = static_cast<uint16_t>(((used.p[s] ? used.p[s] : kRare) + (s > 1 ? s - 1 : 0)) * kUnit);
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
