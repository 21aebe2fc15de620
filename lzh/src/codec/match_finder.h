// Hash-chain match finder over a sliding window. Chains link positions with
// equal 4-byte hashes; a separate table remembers the latest position of each
// 3-byte hash, so that short matches are found without walking chains full of
// them. Positions are indices into the encoder's buffer; rebase() follows the
// buffer when it slides.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace lzh {

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Length of the common prefix of a and b, at most max. Both may be read up
// to 7 bytes past max.
inline unsigned matchLength(const uint8_t* a, const uint8_t* b, unsigned max) {
  unsigned len = 0;
  while (len < max) {
    uint64_t x = load64(a + len) ^ load64(b + len);
    if (x != 0) {
      len += static_cast<unsigned>(__builtin_ctzll(x)) >> 3;
      return len < max ? len : max;
    }
    len += 8;
  }
  return max;
}

struct Match {
  unsigned length = 0;
  unsigned distance = 0;
};

class MatchFinder {
 public:
  static constexpr int kHash4Bits = 16;
  static constexpr int kHash3Bits = 14;
  static constexpr int32_t kNone = -(1 << 30);

  explicit MatchFinder(unsigned windowBits)
      : window_(1u << windowBits),
        head4_(1u << kHash4Bits, kNone),
        head3_(1u << kHash3Bits, kNone),
        prev_(window_, kNone) {}

  // Finds the longest match at pos (at most maxLength bytes, searching at
  // most depth chain links, stopping at niceLength) and records pos in the
  // tables. Only matches longer than minLength are reported. buf must hold
  // at least 8 readable bytes past pos + maxLength.
  Match findAndInsert(const uint8_t* buf, int32_t pos, unsigned maxLength, unsigned minLength, unsigned niceLength,
                      unsigned depth) {
    const uint8_t* in = buf + pos;
    const uint32_t word = load32(in);
    const uint32_t h3 = hash3(word), h4 = hash4(word);
    int32_t cur3 = head3_[h3];
    int32_t cur = head4_[h4];
    head3_[h3] = pos;
    head4_[h4] = pos;
    prev_[static_cast<uint32_t>(pos) & (window_ - 1)] = cur;

    Match best;
    best.length = minLength;
    if (maxLength < 3 || minLength >= maxLength) return Match{};
    const int32_t limit = pos - static_cast<int32_t>(window_);
    if (best.length < 3 && cur3 > limit && ((load32(buf + cur3) ^ word) & 0xFFFFFF) == 0) {
      best.length = 3;
      best.distance = static_cast<unsigned>(pos - cur3);
    }
    if (maxLength < 4) return best.distance ? best : Match{};
    if (niceLength > maxLength) niceLength = maxLength;
    while (cur > limit && depth-- > 0) {
      const uint8_t* cand = buf + cur;
      if (best.length < 4) {
        if (load32(cand) == word) {
          unsigned len = matchLength(cand, in, maxLength);
          best.length = len;
          best.distance = static_cast<unsigned>(pos - cur);
          if (len >= niceLength) break;
        }
      } else if (load32(cand + best.length - 3) == load32(in + best.length - 3) && load32(cand) == word) {
        unsigned len = matchLength(cand, in, maxLength);
        if (len > best.length) {
          best.length = len;
          best.distance = static_cast<unsigned>(pos - cur);
          if (len >= niceLength) break;
        }
      }
      cur = prev_[static_cast<uint32_t>(cur) & (window_ - 1)];
    }
    return best.distance ? best : Match{};
  }

  // Records pos without searching (the inside of a chosen match).
  void insert(const uint8_t* buf, int32_t pos) {
    const uint32_t word = load32(buf + pos);
    const uint32_t h4 = hash4(word);
    head3_[hash3(word)] = pos;
    prev_[static_cast<uint32_t>(pos) & (window_ - 1)] = head4_[h4];
    head4_[h4] = pos;
  }

  // The buffer moved down by shift bytes (a multiple of the window size).
  void rebase(int32_t shift) {
    auto fix = [shift](std::vector<int32_t>& v) {
      for (int32_t& x : v) x = x >= shift ? x - shift : kNone;
    };
    fix(head4_);
    fix(head3_);
    fix(prev_);
  }

 private:
  static uint32_t hash4(uint32_t w) { return (w * 0x9E3779B1u) >> (32 - kHash4Bits); }
  static uint32_t hash3(uint32_t w) { return ((w & 0xFFFFFF) * 0x9E3779B1u) >> (32 - kHash3Bits); }

  uint32_t window_;
  std::vector<int32_t> head4_;
  std::vector<int32_t> head3_;
  std::vector<int32_t> prev_;
};

}  // namespace lzh
