// MSB-first bit input over an entry's packed bytes.
//
// The 64-bit buffer is left-aligned: the next bit of the stream is bit 63.
// Bytes are loaded eight at a time from an input block that always has at
// least eight readable bytes at the load position while pos <= safeEnd, so
// the hot loop refills without a bounds check of its own.
//
// After the last packed byte the block is followed by zero padding, and
// safeEnd moves into it: a stream may read a few implicit zero bits past its
// end (old encoders relied on that). A stream that needs more than
// kMaxOverreadBytes beyond its end is corrupt; the padding is sized so that
// no load ever passes the allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codec/scratch.h"
#include "io/stream.h"
#include "lzh/error.h"

namespace lzh {

// The part of the reader the hot loop copies into locals.
struct BitState {
  uint64_t buf = 0;    // left-aligned bits
  unsigned count = 0;  // valid bits in buf (0..63)
  const uint8_t* pos = nullptr;
  const uint8_t* safeEnd = nullptr;  // refill allowed while pos <= safeEnd

  static uint64_t loadBe64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  // Tops the buffer up to 56..63 bits. Requires pos <= safeEnd.
  void refill() {
    buf |= loadBe64(pos) >> count;
    pos += (63 - count) >> 3;
    count |= 56;
  }
  // n in 1..32, n <= count.
  uint32_t peek(unsigned n) const { return static_cast<uint32_t>(buf >> (64 - n)); }
  // n in 0..count.
  void consume(unsigned n) {
    buf <<= n;
    count -= n;
  }
};

class BitReader {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kMaxOverreadBytes = 16;

  BitReader(InStream& in, uint64_t packedSize);

  BitState s;

  // Loads the next input block when s.pos has passed s.safeEnd. False (with
  // error() set) on a read error, a short stream, or too much overread.
  bool refillInput();

  // Slow-path reads for table transmission. n in 1..16. On error they
  // return zeros and leave error() set, so bounded loops still end.
  uint32_t bits(unsigned n) {
    if (s.count < n && !ensure()) return 0;
    uint32_t v = s.peek(n);
    s.consume(n);
    return v;
  }
  // Guarantees at least 56 bits in the buffer, or sets error().
  bool ensure() {
    if (err_ != ErrorCode::Ok) {
      fail(err_);
      return false;
    }
    if (s.pos > s.safeEnd && !refillInput()) return false;
    s.refill();
    return true;
  }

  ErrorCode error() const { return err_; }
  void fail(ErrorCode code) {
    if (err_ == ErrorCode::Ok) err_ = code;
    // From here on the buffer reads as zeros without touching the input.
    s.buf = 0;
    s.count = 63;
  }

 private:
  InStream& in_;
  uint64_t packedLeft_;
  bool final_ = false;
  ErrorCode err_ = ErrorCode::Ok;
  size_t blockSize_;
  ScratchBuffer block_;
};

}  // namespace lzh
