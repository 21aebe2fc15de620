#include "codec/lhasa_decoder.h"

#include <dlfcn.h>
#include <lha_decoder.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace lzh {
namespace {

// liblhasa stops at the end of its input, but its interface cannot say so;
// bound what it may produce once the input is gone, so that no stream of a
// few bytes can run on towards a huge declared size.
constexpr uint64_t kMaxOutputAfterInput = 1 << 20;

// liblhasa is loaded on the first entry of a method only it knows, not
// with the program: binding a library at every start cost each run of the
// tools about 0.06 ms, more than decoding a small entry, for methods that
// few archives use. Without the library those methods are unsupported.
struct Lhasa {
  decltype(&lha_decoder_for_name) forName = nullptr;
  decltype(&lha_decoder_new) create = nullptr;
  decltype(&lha_decoder_read) read = nullptr;
  decltype(&lha_decoder_free) destroy = nullptr;
};

template <class F>
bool bind(void* library, const char* name, F& f) {
  void* p = dlsym(library, name);
  if (!p) return false;
  static_assert(sizeof f == sizeof p);
  std::memcpy(&f, &p, sizeof f);
  return true;
}

const Lhasa* lhasa() {
  static const Lhasa lib = [] {
    Lhasa l;
    void* library = dlopen("liblhasa.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return Lhasa{};
    if (!bind(library, "lha_decoder_for_name", l.forName) || !bind(library, "lha_decoder_new", l.create) ||
        !bind(library, "lha_decoder_read", l.read) || !bind(library, "lha_decoder_free", l.destroy)) {
      dlclose(library);
      return Lhasa{};
    }
    return l;
  }();
  return lib.forName ? &lib : nullptr;
}

LHADecoderType* lhasaType(std::string_view method) {
  if (method.size() != 5) return nullptr;
  const Lhasa* lib = lhasa();
  if (!lib) return nullptr;
  char name[6];
  std::memcpy(name, method.data(), 5);
  name[5] = '\0';
  return lib->forName(name);
}

class LhasaDecoder final : public Decoder {
 public:
  LhasaDecoder(LHADecoderType* type, InStream& in, uint64_t packedSize, uint64_t originalSize)
      : in_(in), packedLeft_(packedSize), left_(originalSize) {
    if (originalSize > SIZE_MAX) {
      err_ = ErrorCode::TooLarge;
      return;
    }
    // A type comes from the loaded library only.
    decoder_ = lhasa()->create(type, &LhasaDecoder::feed, this, static_cast<size_t>(originalSize));
    if (!decoder_) err_ = ErrorCode::Io;
  }
  ~LhasaDecoder() override {
    if (decoder_) lhasa()->destroy(decoder_);
  }
  LhasaDecoder(const LhasaDecoder&) = delete;
  LhasaDecoder& operator=(const LhasaDecoder&) = delete;

  long read(uint8_t* out, size_t n) override {
    if (err_ != ErrorCode::Ok) return -1;
    if (left_ == 0) return 0;
    size_t want = static_cast<size_t>(std::min<uint64_t>({n, left_, LONG_MAX}));
    size_t got = lhasa()->read(decoder_, out, want);
    left_ -= got;
    if (inputDone_) afterInput_ += got;
    if (inputErr_ != ErrorCode::Ok) {
      err_ = inputErr_;
    } else if (afterInput_ > kMaxOutputAfterInput || (got == 0 && want > 0)) {
      err_ = ErrorCode::CorruptData;
    }
    if (got == 0) return -1;
    return static_cast<long>(got);
  }

  ErrorCode error() const override { return err_; }

 private:
  static size_t feed(void* buf, size_t len, void* user) {
    auto* self = static_cast<LhasaDecoder*>(user);
    if (self->packedLeft_ == 0 || self->inputErr_ != ErrorCode::Ok) {
      self->inputDone_ = true;
      return 0;
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>({len, self->packedLeft_, LONG_MAX}));
    long got = self->in_.read(buf, want);
    if (got <= 0) {
      self->inputErr_ = got < 0 ? ErrorCode::Io : ErrorCode::TruncatedData;
      return 0;
    }
    self->packedLeft_ -= static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }

  InStream& in_;
  uint64_t packedLeft_;
  uint64_t left_;
  LHADecoder* decoder_ = nullptr;
  bool inputDone_ = false;
  uint64_t afterInput_ = 0;
  ErrorCode inputErr_ = ErrorCode::Ok;
  ErrorCode err_ = ErrorCode::Ok;
};

}  // namespace

bool lhasaKnowsMethod(std::string_view method) { return lhasaType(method) != nullptr; }

std::unique_ptr<Decoder> makeLhasaDecoder(std::string_view method, InStream& packed, uint64_t packedSize,
                                          uint64_t originalSize) {
  LHADecoderType* type = lhasaType(method);
  if (!type) return nullptr;
  return std::make_unique<LhasaDecoder>(type, packed, packedSize, originalSize);
}

}  // namespace lzh
