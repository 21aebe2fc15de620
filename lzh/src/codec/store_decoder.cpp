#include "codec/store_decoder.h"

#include <algorithm>
#include <climits>

namespace lzh {
namespace {

class StoreDecoder final : public Decoder {
 public:
  StoreDecoder(InStream& in, uint64_t packedSize, uint64_t originalSize)
      : in_(in), packedLeft_(packedSize), left_(originalSize) {}

  long read(uint8_t* out, size_t n) override {
    if (err_ != ErrorCode::Ok) return -1;
    if (left_ == 0) return 0;
    if (packedLeft_ == 0) return fail(ErrorCode::CorruptData);  // packed shorter than original
    size_t want = static_cast<size_t>(std::min<uint64_t>({n, left_, packedLeft_, LONG_MAX}));
    long got = in_.read(out, want);
    if (got < 0) return fail(ErrorCode::Io);
    if (got == 0) return fail(ErrorCode::TruncatedData);
    left_ -= static_cast<uint64_t>(got);
    packedLeft_ -= static_cast<uint64_t>(got);
    return got;
  }

  ErrorCode error() const override { return err_; }

 private:
  long fail(ErrorCode code) {
    err_ = code;
    return -1;
  }

  InStream& in_;
  uint64_t packedLeft_;
  uint64_t left_;
  ErrorCode err_ = ErrorCode::Ok;
};

class DirectoryDecoder final : public Decoder {
 public:
  explicit DirectoryDecoder(uint64_t originalSize)
      : err_(originalSize == 0 ? ErrorCode::Ok : ErrorCode::CorruptData) {}
  long read(uint8_t*, size_t) override { return err_ == ErrorCode::Ok ? 0 : -1; }
  ErrorCode error() const override { return err_; }

 private:
  ErrorCode err_;
};

}  // namespace

std::unique_ptr<Decoder> makeStoreDecoder(InStream& packed, uint64_t packedSize, uint64_t originalSize) {
  return std::make_unique<StoreDecoder>(packed, packedSize, originalSize);
}

std::unique_ptr<Decoder> makeDirectoryDecoder(uint64_t originalSize) {
  return std::make_unique<DirectoryDecoder>(originalSize);
}

}  // namespace lzh
