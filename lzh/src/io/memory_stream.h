// An InStream over bytes already in memory (tests, fuzzers, benchmarks).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "io/stream.h"

namespace lzh {

class MemoryInStream : public InStream {
 public:
  MemoryInStream(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  explicit MemoryInStream(const std::vector<uint8_t>& v) : MemoryInStream(v.data(), v.size()) {}
  long read(void* buf, size_t n) override {
    n = std::min(n, n_ - pos_);
    if (n) std::memcpy(buf, p_ + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace lzh
