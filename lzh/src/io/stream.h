// Byte streams the codecs read from and write to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzh {

class InStream {
 public:
  virtual ~InStream() = default;
  // Reads up to n bytes; returns the count (0 at the end) or -1 on error.
  virtual long read(void* buf, size_t n) = 0;
};

class OutStream {
 public:
  virtual ~OutStream() = default;
  // Writes all n bytes; false on error.
  virtual bool write(const void* buf, size_t n) = 0;
};

// Drops what is written: for reads that only want the data's CRC checked.
class DiscardStream final : public OutStream {
 public:
  bool write(const void*, size_t) override { return true; }
};

}  // namespace lzh
