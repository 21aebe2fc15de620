// Methods without compression: -lh0- (stored) and -lhd- (directory).
#pragma once

#include <cstdint>
#include <memory>

#include "codec/decoder.h"

namespace lzh {

// Copies the packed bytes; the entry is the first originalSize of them.
std::unique_ptr<Decoder> makeStoreDecoder(InStream& packed, uint64_t packedSize, uint64_t originalSize);

// A directory holds no data; one that claims some is corrupt.
std::unique_ptr<Decoder> makeDirectoryDecoder(uint64_t originalSize);

}  // namespace lzh
