#include "codec/decoder.h"

#include "codec/lh_decoder.h"
#include "codec/lhasa_decoder.h"
#include "codec/store_decoder.h"

namespace lzh {
namespace {

// Our own decoders; the older methods go to liblhasa.
const LhParams* lhParams(std::string_view method) {
  if (method == "-lh4-") return &kLh4Params;
  if (method == "-lh5-") return &kLh5Params;
  if (method == "-lh6-") return &kLh6Params;
  if (method == "-lh7-") return &kLh7Params;
  return nullptr;
}

bool isOwnStoreMethod(std::string_view method) { return method == "-lh0-" || method == "-lhd-"; }

}  // namespace

long Decoder::view(const uint8_t** data) {
  constexpr size_t kViewSize = 256 * 1024;
  if (!viewBuf_) viewBuf_.reset(new uint8_t[kViewSize]);
  *data = viewBuf_.get();
  return read(viewBuf_.get(), kViewSize);
}

bool isSupportedMethod(std::string_view method) {
  return lhParams(method) || isOwnStoreMethod(method) || lhasaKnowsMethod(method);
}

// The OS id is not needed: LHARK's -lh7- (OS id 0x20) is a different format
// that the header does not describe further, and lhasa reads it as -lh7-
// too, so such an entry decodes as -lh7- and fails its CRC check.
std::unique_ptr<Decoder> makeDecoder(std::string_view method, InStream& packed, uint64_t packedSize,
                                     uint64_t originalSize, uint8_t /*osId*/) {
  if (const LhParams* params = lhParams(method))
    return makeLhDecoder(*params, packed, packedSize, originalSize);
  if (method == "-lh0-") return makeStoreDecoder(packed, packedSize, originalSize);
  if (method == "-lhd-") return makeDirectoryDecoder(originalSize);
  return makeLhasaDecoder(method, packed, packedSize, originalSize);
}

}  // namespace lzh
