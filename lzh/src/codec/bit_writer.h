// MSB-first bit output into a growing byte buffer. The encoder drains the
// buffer to its OutStream after each block; the bits of a partial byte stay
// in the accumulator until the next put or finish().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzh {

class BitWriter {
 public:
  // Appends the low n bits of value (n <= 32; the other bits must be zero).
  void put(uint32_t value, unsigned n) {
    acc_ = (acc_ << n) | value;
    count_ += n;
    if (count_ >= 32) {
      count_ -= 32;
      uint32_t w = static_cast<uint32_t>(acc_ >> count_);
      uint8_t b[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                      static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
      bytes_.insert(bytes_.end(), b, b + 4);
    }
  }

  // Pads the last byte with zero bits and moves every pending bit to bytes().
  void finish() {
    while (count_ >= 8) {
      count_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(acc_ >> count_));
    }
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(acc_ << (8 - count_)));
    acc_ = 0;
    count_ = 0;
  }

  // Whole bytes written so far and not yet drained.
  std::vector<uint8_t>& bytes() { return bytes_; }
  // Bytes the stream holds so far, counting a partial byte as one.
  size_t pendingBytes() const { return bytes_.size() + (count_ + 7) / 8; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  unsigned count_ = 0;  // valid bits in acc_, below 32 between calls
};

}  // namespace lzh
