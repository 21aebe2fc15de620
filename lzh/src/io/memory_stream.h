// Streams over bytes in memory (small members made ahead of the writer,
// tests, fuzzers, benchmarks).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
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

// An OutStream that collects what is written in `bytes` (a std::string or a
// std::vector<uint8_t>). A write that would take it past `limit` bytes
// fails and adds nothing, as on a full disk.
template <class Buffer>
class MemoryOutStream : public OutStream {
 public:
  explicit MemoryOutStream(size_t limit = std::numeric_limits<size_t>::max()) : limit_(limit) {}
  bool write(const void* buf, size_t n) override {
    if (n > limit_ - bytes.size()) return false;
    const auto* p = static_cast<const typename Buffer::value_type*>(buf);
    bytes.insert(bytes.end(), p, p + n);
    return true;
  }
  Buffer bytes;

 private:
  size_t limit_;
};

}  // namespace lzh
