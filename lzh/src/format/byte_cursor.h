// A read cursor over exactly the bytes of one header: every read is checked
// against the end, a failed read sets a sticky flag and yields zeros, so
// parsing code checks once at the end of a group of fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lzh {

inline uint16_t loadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t loadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t loadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(loadLe32(p)) | (static_cast<uint64_t>(loadLe32(p + 4)) << 32);
}

class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t size) : p_(data), size_(size) {}

  size_t pos() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool ok() const { return ok_; }

  bool has(size_t n) const { return n <= size_ - pos_; }
  uint8_t u8() { return has(1) ? p_[pos_++] : fail<uint8_t>(1); }
  uint16_t u16() { return take<uint16_t>(2, loadLe16); }
  uint32_t u32() { return take<uint32_t>(4, loadLe32); }
  uint64_t u64() { return take<uint64_t>(8, loadLe64); }
  // Little-endian of width 2 or 4 (the size fields of levels 1/2 and 3).
  uint32_t uN(int width) { return width == 4 ? u32() : u16(); }
  std::string_view bytes(size_t n) {
    if (!has(n)) {
      fail<int>(n);
      return {};
    }
    std::string_view v(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return v;
  }
  void skip(size_t n) { bytes(n); }

 private:
  template <class T, class F>
  T take(size_t n, F load) {
    if (!has(n)) return fail<T>(n);
    T v = load(p_ + pos_);
    pos_ += n;
    return v;
  }
  template <class T>
  T fail(size_t) {
    ok_ = false;
    pos_ = size_;
    return T{};
  }

  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace lzh
