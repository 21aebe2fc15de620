// MSB-first bit output into a growing byte buffer. The encoder drains the
// buffer to its OutStream after each block; the bits of a partial byte stay
// in the accumulator until the next put or finish().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lzh {

class BitWriter {
 public:
  // Makes room for n more bytes, so that puts of that many bytes need no
  // growth check of their own.
  void reserve(size_t n) {
    if (buf_.size() - size_ < n + 4) buf_.resize(size_ + n + 4 + buf_.size() / 2);
  }

  // The writer's state in a value of its own, for a loop of many puts:
  // its fields can stay in registers, where the writer's own would be
  // stored and loaded again around every byte store (which may alias them).
  struct Cursor {
    uint8_t* p;
    uint64_t acc;
    unsigned count;
    void put(uint32_t value, unsigned n) {
      acc = (acc << n) | value;
      count += n;
      if (count >= 32) {
        count -= 32;
        const uint32_t w = __builtin_bswap32(static_cast<uint32_t>(acc >> count));
        std::memcpy(p, &w, 4);
        p += 4;
      }
    }
  };
  // Room must have been reserved for the bytes the cursor's puts write.
  Cursor cursor() { return {buf_.data() + size_, acc_, count_}; }
  void take(const Cursor& c) {
    size_ = static_cast<size_t>(c.p - buf_.data());
    acc_ = c.acc;
    count_ = c.count;
  }

  // Appends the low n bits of value (n <= 32; the other bits must be zero).
  // Room must have been reserved.
  void put(uint32_t value, unsigned n) {
    Cursor c = cursor();
    c.put(value, n);
    take(c);
  }

  // Pads the last byte with zero bits and moves every pending bit to data().
  void finish() {
    reserve(8);
    while (count_ >= 8) {
      count_ -= 8;
      buf_[size_++] = static_cast<uint8_t>(acc_ >> count_);
    }
    if (count_ > 0) buf_[size_++] = static_cast<uint8_t>(acc_ << (8 - count_));
    acc_ = 0;
    count_ = 0;
  }

  bool byteAligned() const { return count_ % 8 == 0; }

  // A point in the stream to come back to, to write what follows again.
  // Only while nothing has been drained since.
  struct Mark {
    size_t size;
    uint64_t acc;
    unsigned count;
  };
  Mark mark() const { return {size_, acc_, count_}; }
  void rewind(const Mark& m) {
    size_ = m.size;
    acc_ = m.acc;
    count_ = m.count;
  }

  // Whole bytes written so far and not yet drained.
  const uint8_t* data() const { return buf_.data(); }
  size_t size() const { return size_; }
  void drained() { size_ = 0; }
  // Bytes the stream holds so far, counting a partial byte as one.
  size_t pendingBytes() const { return size_ + (count_ + 7) / 8; }

 private:
  std::vector<uint8_t> buf_;
  size_t size_ = 0;
  uint64_t acc_ = 0;
  unsigned count_ = 0;  // valid bits in acc_, below 32 between calls
};

}  // namespace lzh
