// Hash-chain match finder over a sliding window. Two chains link positions
// with equal hashes of their first 4 and first 8 bytes; a table remembers the
// latest position of each 3-byte hash, so that 3-byte matches are found
// without walking chains full of them. Positions are indices into the
// encoder's buffer.
#pragma once

#include <algorithm>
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

// ChainBits: bits of the chains' head tables (chainBitsFor says which).
template <unsigned ChainBits>
class MatchFinder {
 public:
  // Prefix length of the long chains: a whole word. Text has many positions
  // that share six or seven bytes and then part; on a chain of eight bytes
  // they no longer lengthen the walks, and the 4-byte chain finds the
  // matches of 4..7 bytes.
  static constexpr unsigned kLong = 8;
  static constexpr int32_t kNone = -(1 << 30);

  explicit MatchFinder(unsigned windowBits)
      : maxDistance_((1 << windowBits) - 1),
        ringMask_((1u << windowBits) - 1),
        head4_(1u << ChainBits, kNone),
        headLong_(1u << ChainBits, kNone),
        head3_(1u << kHash3Bits, kNone),
        prev4_(ringMask_ + 1, kNone),
        prevLong_(ringMask_ + 1, kNone) {}

  // Finds the longest match at pos of at most maxLength bytes, stopping at
  // niceLength, and records pos in the tables. Only matches longer than
  // minLength are reported. buf must hold 8 readable bytes past pos +
  // maxLength.
  //
  // Every match of kLong bytes or more is on the long chain, which holds far
  // fewer positions than the 4-byte chain; so the long chain is walked first
  // (depth links), and the 4-byte chain (shortDepth links) only when no long
  // match turned up, to find one of 4..kLong-1 bytes. The cheap mode, for
  // data that does not compress, only extends the latest 3-byte candidate and
  // leaves the long chain alone: in such data every chain link is a cache
  // miss that almost never pays.
  Match findAndInsert(const uint8_t* buf, int32_t pos, unsigned maxLength, unsigned minLength,
                      unsigned niceLength, unsigned depth, unsigned shortDepth, bool cheap) {
    const uint8_t* in = buf + pos;
    const uint64_t word64 = load64(in);
    const uint32_t word = static_cast<uint32_t>(word64);
    const uint32_t h3 = hash3(word), h4 = hash4(word64);
    const uint32_t slot = static_cast<uint32_t>(pos) & ringMask_;
    const int32_t limit = pos - maxDistance_;
    const int32_t cur3 = head3_[h3];
    const int32_t link4 = head4_[h4];
    head3_[h3] = pos;
    head4_[h4] = pos;
    prev4_[slot] = link4;
    int32_t linkLong = kNone;
    if (!cheap) {
      const uint32_t hl = hashLong(word64);
      linkLong = headLong_[hl];
      headLong_[hl] = pos;
      prevLong_[slot] = linkLong;
    }

    // Every position of the window is in the 3- and 4-byte tables, each
    // head the latest of its hash: a head outside the window means that no
    // position in it starts with those bytes, nor with any longer string
    // that begins with them. That is most positions of data that does not
    // compress, and the walks, whose first link would tell the same, are
    // not started.
    if (maxLength < kMinMatchLength || minLength >= maxLength || cur3 < limit) return Match{};
    Match best;
    best.length = minLength;
    if (best.length < 3 && ((load32(buf + cur3) ^ word) & 0xFFFFFF) == 0) {
      best.length = cheap ? matchLength(buf + cur3, in, std::min(maxLength, niceLength)) : 3;
      best.distance = static_cast<unsigned>(pos - cur3);
    }
    if (cheap || maxLength < 4 || link4 < limit) return best.distance ? best : Match{};
    if (niceLength > maxLength) niceLength = maxLength;
    if (maxLength >= kLong) {
      walk(buf, in, pos, linkLong, limit, depth, prevLong_, maxLength, niceLength, best);
      if (best.length >= kLong) return best;
    }
    walk(buf, in, pos, link4, limit, shortDepth, prev4_, maxLength, std::min(niceLength, kLong - 1), best);
    return best.distance ? best : Match{};
  }

  // Whether a match longer than length (3 or more) may start at pos, the
  // next position to be recorded: such a match ends with the four bytes at
  // pos + length - 3, and so would the bytes it copies, length - 3 bytes
  // into the window. When the latest of those four bytes is older, the
  // search for it would come back empty. Text, for one, rarely has the four
  // bytes across the end of a match anywhere in the window. A copy from
  // fewer than length - 2 bytes back, whose end is not recorded yet, is not
  // seen; in repeating data the match in hand reaches as far.
  bool mayBeLonger(const uint8_t* buf, int32_t pos, unsigned length) const {
    const int32_t back = static_cast<int32_t>(length) - 3;
    return head4_[hash4(load64(buf + pos + back))] >= pos - maxDistance_ + back;
  }

  // Records pos without searching (the inside of a chosen match).
  void insert(const uint8_t* buf, int32_t pos) {
    const uint64_t word64 = load64(buf + pos);
    const uint32_t h4 = hash4(word64), hl = hashLong(word64);
    const uint32_t slot = static_cast<uint32_t>(pos) & ringMask_;
    head3_[hash3(static_cast<uint32_t>(word64))] = pos;
    prev4_[slot] = head4_[h4];
    head4_[h4] = pos;
    prevLong_[slot] = headLong_[hl];
    headLong_[hl] = pos;
  }

  // Forgets every position of buf[from, to) that was recorded, for a new
  // segment. Only the heads need it: a chain is entered through a head and
  // every link on it was written when its position was recorded, so the
  // links left over from earlier segments are never reached. A short range
  // is forgotten position by position, which for a small file costs far
  // less than refilling the tables, and gives the same matches.
  void forget(const uint8_t* buf, int32_t from, int32_t to) {
    if (to - from > static_cast<int32_t>(head4_.size() / 4)) {
      clear();
      return;
    }
    for (int32_t pos = from; pos < to; ++pos) {
      const uint64_t word64 = load64(buf + pos);
      head3_[hash3(static_cast<uint32_t>(word64))] = kNone;
      head4_[hash4(word64)] = kNone;
      headLong_[hashLong(word64)] = kNone;
    }
  }

  // Forgets every position.
  void clear() {
    for (auto* v : {&head4_, &headLong_, &head3_}) std::fill(v->begin(), v->end(), kNone);
  }

 private:
  static constexpr unsigned kMinMatchLength = 3;
  // Bits of the 3-byte table's hash. Fewer bits make more heads of other
  // strings land in the window, more no longer pay for their cache misses.
  static constexpr unsigned kHash3Bits = 16;

  // Follows a chain from cur while its positions are within the window.
  // Positions only decrease along a chain, and the ring slot of a position
  // inside the window has not been reused yet, since the window is one
  // byte shorter than the ring.
  void walk(const uint8_t* buf, const uint8_t* in, int32_t pos, int32_t cur, int32_t limit, unsigned depth,
            const std::vector<int32_t>& prev, unsigned maxLength, unsigned niceLength, Match& best) const {
    const uint32_t word = load32(in);
    while (cur >= limit && depth-- > 0) {
      const uint8_t* cand = buf + cur;
      const unsigned probe = best.length < 4 ? 0 : best.length - 3;
      if (load32(cand + probe) == load32(in + probe) && load32(cand) == word) {
        unsigned len = matchLength(cand, in, maxLength);
        if (len > best.length) {
          best.length = len;
          best.distance = static_cast<unsigned>(pos - cur);
          if (len >= niceLength) return;
          cur = prev[static_cast<uint32_t>(cur) & ringMask_];
          // The rest of the chain lies further back than this match, so
          // the last four bytes of any longer match there are recorded: if
          // their latest is too old, the chain holds nothing longer.
          if (cur >= limit && depth > 0 && best.distance + 3 >= len &&
              head4_[hash4(load64(in + len - 3))] < limit + static_cast<int32_t>(len) - 3)
            return;
          continue;
        }
      }
      cur = prev[static_cast<uint32_t>(cur) & ringMask_];
    }
  }

  static uint32_t hash4(uint64_t w) {
    return static_cast<uint32_t>(((w << 32) * 0x9E3779B97F4A7C15ull) >> (64 - ChainBits));
  }
  static uint32_t hashLong(uint64_t w) {
    return static_cast<uint32_t>(((w << (64 - 8 * kLong)) * 0x9E3779B97F4A7C15ull) >> (64 - ChainBits));
  }
  static uint32_t hash3(uint32_t w) { return ((w & 0xFFFFFF) * 0x9E3779B1u) >> (32 - kHash3Bits); }

  int32_t maxDistance_;
  uint32_t ringMask_;
  std::vector<int32_t> head4_;
  std::vector<int32_t> headLong_;
  std::vector<int32_t> head3_;
  std::vector<int32_t> prev4_;
  std::vector<int32_t> prevLong_;
};

// The chains' head tables for a window: an 8 KiB window holds so few
// positions that half the heads of the longer windows find as much and fit
// the caches better (3-5 % at -lh5-); with -lh6-'s and -lh7-'s windows the
// chains grow longer instead. A constant width lets the hashes shift by a
// constant.
constexpr unsigned chainBitsFor(unsigned windowBits) { return windowBits <= 13 ? 15 : 16; }

}  // namespace lzh
