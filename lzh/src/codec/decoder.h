// Streaming decoders, one per method family. The archive layer positions an
// InStream at an entry's data and pulls the original bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "io/stream.h"
#include "lzh/error.h"

namespace lzh {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Fills up to n bytes of original data. Returns the number produced, 0
  // once the entry's original size has been produced, or -1 on error
  // (error() tells which). Never produces more than the original size.
  virtual long read(uint8_t* out, size_t n) = 0;
  virtual ErrorCode error() const = 0;
};

// True when makeDecoder knows the method ("-lh5-", "-lzs-", ...).
bool isSupportedMethod(std::string_view method);

// packed yields the entry's packed bytes (exactly packedSize of them).
// osId is the header's OS id (LHARK's -lh7- variant is marked by it).
// Returns null for an unsupported method.
std::unique_ptr<Decoder> makeDecoder(std::string_view method, InStream& packed, uint64_t packedSize,
                                     uint64_t originalSize, uint8_t osId = 0);

}  // namespace lzh
