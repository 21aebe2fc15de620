// One block of the static-Huffman format: the symbol count, the T, C and P
// tables, then the symbols.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/bit_writer.h"

namespace lzh {

constexpr int kNC = 510;  // literals 0..255, match lengths 3..256
constexpr int kNT = 19;   // code-length alphabet of the C table
constexpr int kMaxNP = 17;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr uint32_t kMaxBlockSymbols = 65535;  // the count is a 16-bit field

// Position slot of p: its number of significant bits.
inline unsigned positionSlot(uint32_t p) { return p == 0 ? 0 : 32 - static_cast<unsigned>(__builtin_clz(p)); }

// An item of a block: a literal byte (0..255), or a match as its length
// symbol (256..509) in bits 0-8, one more than its position slot in bits
// 9-13, and the position p = distance - 1 in the high half. The slot is
// found once, where the match is made: the coder's loops over the items
// (counting them, the split search, writing them) read it, and read 0 for
// a literal, with no branch on which an item is.
inline uint32_t literalItem(uint8_t b) { return b; }
inline uint32_t matchItem(unsigned length, unsigned distance) {
  const uint32_t p = distance - 1;
  return static_cast<uint32_t>(256 + length - kMinMatch) | ((positionSlot(p) + 1) << 9) | (p << 16);
}
inline uint32_t itemSymbol(uint32_t item) { return item & 0x1FF; }
inline uint32_t itemPosition(uint32_t item) { return item >> 16; }
// 0 for a literal, 1 + the position slot for a match.
inline uint32_t itemSlotPlusOne(uint32_t item) { return (item >> 9) & 0x1F; }

struct BlockFormat {
  int np;    // position slots: window bits + 1
  int pbit;  // width of the P count field
};

// Below one match in this many items, items are counted and coded with a
// branch on whether each is a match.
constexpr uint32_t kFewMatches = 8;

struct BlockStats {
  uint32_t cfreq[kNC] = {};
  uint32_t pfreq[kMaxNP] = {};
  void clear() { *this = BlockStats(); }
  void add(uint32_t item) {
    ++cfreq[itemSymbol(item)];
    if (itemSymbol(item) >= 256) ++pfreq[itemSlotPlusOne(item) - 1];
  }
  // The counts of items[0, n), as add() of each, a chunk at a time. Where
  // matches are frequent, whether an item is one is as good as random (in
  // text): their slots are gathered without a branch and counted after.
  // Where they are rare (data that hardly compresses) a branch on it
  // predicts well and costs less. The share in one chunk picks the way for
  // the next.
  void addAll(const uint32_t* items, size_t n) { count<false>(items, n, nullptr); }
  // The same, copying the items to `to` on the way (one pass over them).
  void copyAndAdd(const uint32_t* items, size_t n, uint32_t* to) { count<true>(items, n, to); }
  void remove(uint32_t item) {
    --cfreq[itemSymbol(item)];
    if (itemSymbol(item) >= 256) --pfreq[itemSlotPlusOne(item) - 1];
  }
  int usedSymbols() const {
    int used = 0;
    for (uint32_t f : cfreq) used += f != 0;
    return used;
  }

 private:
  template <bool kCopy>
  void count(const uint32_t* items, size_t n, uint32_t* to) {
    uint8_t slots[256];
    bool mixed = true;
    while (n > 0) {
      const size_t k = n < sizeof slots ? n : sizeof slots;
      size_t matches = 0;
      if (mixed) {
        for (size_t i = 0; i < k; ++i) {
          const uint32_t item = items[i];
          if constexpr (kCopy) to[i] = item;
          const uint32_t sym = itemSymbol(item);
          ++cfreq[sym];
          slots[matches] = static_cast<uint8_t>(itemSlotPlusOne(item));
          matches += sym >> 8;
        }
        for (size_t i = 0; i < matches; ++i) ++pfreq[slots[i] - 1];
      } else {
        size_t i = 0;
        for (; i + 1 < k; i += 2) {
          const uint32_t a = items[i], b = items[i + 1];
          if constexpr (kCopy) {
            to[i] = a;
            to[i + 1] = b;
          }
          if ((a | b) < 256) {
            ++cfreq[a];
            ++cfreq[b];
          } else {
            ++cfreq[itemSymbol(a)];
            ++cfreq[itemSymbol(b)];
            if (a >= 256) ++pfreq[itemSlotPlusOne(a) - 1];
            if (b >= 256) ++pfreq[itemSlotPlusOne(b) - 1];
            matches += (a >= 256) + (b >= 256);
          }
        }
        for (; i < k; ++i) {
          const uint32_t item = items[i];
          if constexpr (kCopy) to[i] = item;
          ++cfreq[itemSymbol(item)];
          if (item >= 256) {
            ++pfreq[itemSlotPlusOne(item) - 1];
            ++matches;
          }
        }
      }
      mixed = matches > k / kFewMatches;
      items += k;
      if constexpr (kCopy) to += k;
      n -= k;
    }
  }
};

// The C lengths as T symbols: t >= 3 is length t - 2; 0 is one zero length;
// 1 + four bits is a run of 3..18 zeros; 2 + nine bits a run of 20..531.
struct TSymbols {
  uint8_t sym[kNC];
  uint16_t extra[kNC];
  int n = 0;
  uint32_t freq[kNT] = {};
  void add(uint8_t s, uint16_t e = 0) {
    sym[n] = s;
    extra[n++] = e;
    ++freq[s];
  }
};

// The code lengths of a block's three tables, made from its frequencies.
// The block splitter prices a candidate block by them and then writes the
// block it keeps with the same ones.
struct BlockPlan {
  uint8_t clen[kNC];
  uint8_t plen[kMaxNP];
  uint8_t tlen[kNT];
  int cUsed;
  int pUsed;
  int tUsed;
  TSymbols t;  // of clen, when cUsed >= 2
};

void makePlan(const BlockStats& stats, const BlockFormat& format, BlockPlan& plan);

// Exact size in bits of a block of n items with these frequencies and the
// plan made from them.
uint64_t blockBits(size_t n, const BlockStats& stats, const BlockPlan& plan, const BlockFormat& format);
inline uint64_t blockBits(size_t n, const BlockStats& stats, const BlockFormat& format) {
  BlockPlan plan;
  makePlan(stats, format, plan);
  return blockBits(n, stats, plan, format);
}

// A quick estimate of the same from the symbols' entropy, for comparing
// candidate block boundaries.
double estimateBlockBits(const BlockStats& stats, const BlockFormat& format);

// Writes items[0..n) (1 <= n <= kMaxBlockSymbols) as one block with the
// plan made from stats, which must hold the frequencies of exactly these
// items. With longer, a table gets one explicit zero length more than it
// needs, three bits more, where a table allows it; the result says whether
// one did.
bool writeBlock(BitWriter& out, const uint32_t* items, size_t n, const BlockStats& stats, const BlockPlan& plan,
                const BlockFormat& format, bool longer = false);
inline bool writeBlock(BitWriter& out, const uint32_t* items, size_t n, const BlockStats& stats,
                       const BlockFormat& format, bool longer = false) {
  BlockPlan plan;
  makePlan(stats, format, plan);
  return writeBlock(out, items, n, stats, plan, format, longer);
}

}  // namespace lzh
