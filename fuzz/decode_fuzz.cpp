// Every decoder on any stream, without a header around it, so that the
// fuzzer spends its time inside the codecs:
//   byte 0      the method, an index into kMethods
//   bytes 1-3   the original size, little-endian, cut to 20 bits (1 MiB,
//               well past the largest dictionary)
//   byte 4      the OS id
//   the rest    the packed data
// A decoder must never produce more than the original size, must say why
// when it fails, and must stay at the end once it has reported it.
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "codec/decoder.h"
#include "fuzz/fuzz_target.h"
#include "io/stream.h"

namespace {

constexpr std::array<std::string_view, 17> kMethods = {
    "-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lhx-",
    "-lzs-", "-lz4-", "-lz5-", "-pm0-", "-pm1-", "-pm2-", "-lhd-", "-lh8-"};

class MemoryIn : public lzh::InStream {
 public:
  MemoryIn(const uint8_t* p, size_t n) : p_(p), n_(n) {}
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

}  // namespace

KOBUNE_FUZZ_TARGET(decode) {
  if (size < 5) return 0;
  std::string_view method = kMethods[data[0] % kMethods.size()];
  const uint64_t originalSize = (data[1] | (data[2] << 8) | (uint64_t{data[3]} << 16)) & 0xFFFFF;
  const uint8_t osId = data[4];
  const uint8_t* packed = data + 5;
  const size_t packedSize = size - 5;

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
