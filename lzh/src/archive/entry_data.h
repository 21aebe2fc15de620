// Streaming one entry's original bytes out of its packed bytes, with the
// size and CRC checks every extraction, test and print goes through.
#pragma once

#include <cstdint>
#include <functional>

#include "io/stream.h"
#include "lzh/entry.h"
#include "lzh/error.h"

namespace lzh {

struct EntryDataSource {
  // Reads up to n bytes at an absolute offset; count or -1.
  std::function<long(uint64_t offset, void* buf, size_t n)> readAt;
};

// An InStream over exactly [offset, offset + size) of a source.
class RangeInStream : public InStream {
 public:
  RangeInStream(const EntryDataSource& src, uint64_t offset, uint64_t size)
      : src_(src), pos_(offset), left_(size) {}
  long read(void* buf, size_t n) override;
  bool failed() const { return failed_; }
  uint64_t left() const { return left_; }

 private:
  const EntryDataSource& src_;
  uint64_t pos_;
  uint64_t left_;
  bool failed_ = false;
};

// Decodes e's data (at e.dataOffset, e.packedSize bytes) into out and checks
// that exactly e.originalSize bytes with CRC e.crc came out. Errors carry no
// archive or entry name; the caller adds them.
Status streamEntryData(const EntryDataSource& src, const Entry& e, OutStream& out);

}  // namespace lzh
