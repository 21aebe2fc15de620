// The legacy methods (-lh1-, -lzs-, -lz5-, -pm2- ...) through liblhasa's
// raw decoder interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "codec/decoder.h"

namespace lzh {

// True when liblhasa has a decoder for the method.
bool lhasaKnowsMethod(std::string_view method);

// Null when liblhasa does not know the method.
std::unique_ptr<Decoder> makeLhasaDecoder(std::string_view method, InStream& packed, uint64_t packedSize,
                                          uint64_t originalSize);

}  // namespace lzh
