// Every decoder on any stream, without a header around it, so that the
// fuzzer spends its time inside the codecs (layout in decode_input.h).
// A decoder must never produce more than the original size, must say why
// when it fails, and must stay at the end once it has reported it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "codec/decoder.h"
#include "fuzz/decode_input.h"
#include "fuzz/fuzz_target.h"
#include "io/memory_stream.h"
#include "io/stream.h"

namespace {

using MemoryIn = lzh::MemoryInStream;

}  // namespace

KOBUNE_FUZZ_TARGET(decode) {
  using kobune_fuzz::kDecodeHeader;
  if (size < kDecodeHeader) return 0;
  const auto& methods = kobune_fuzz::kDecodeMethods;
  std::string_view method = methods[data[0] % methods.size()];
  const uint64_t originalSize =
      (data[1] | (data[2] << 8) | (uint64_t{data[3]} << 16)) & kobune_fuzz::kDecodeMaxSize;
  const uint8_t osId = data[4];
  const uint8_t* packed = data + kDecodeHeader;
  const size_t packedSize = size - kDecodeHeader;

  MemoryIn in(packed, packedSize);
  std::unique_ptr<lzh::Decoder> decoder = lzh::makeDecoder(method, in, packedSize, originalSize, osId);
  FUZZ_CHECK(static_cast<bool>(decoder) == lzh::isSupportedMethod(method) || method == "-lhd-");
  if (!decoder) return 0;

  // Odd chunk sizes, so that buffer edges fall everywhere in the stream.
  std::vector<uint8_t> out(4093);
  uint64_t total = 0;
  size_t chunk = 1 + (packedSize % out.size());
  for (;;) {
    long n = decoder->read(out.data(), chunk);
    if (n < 0) {
      FUZZ_CHECK(decoder->error() != lzh::ErrorCode::Ok);
      break;
    }
    FUZZ_CHECK(static_cast<size_t>(n) <= chunk);
    total += static_cast<uint64_t>(n);
    FUZZ_CHECK(total <= originalSize);
    if (n == 0) {
      FUZZ_CHECK(total == originalSize);
      FUZZ_CHECK(decoder->read(out.data(), out.size()) == 0);
      break;
    }
    chunk = out.size();
  }
  return 0;
}
