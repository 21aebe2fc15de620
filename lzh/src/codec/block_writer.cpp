#include "codec/block_writer.h"

#include <algorithm>
#include <cstring>

#include "codec/huffman_builder.h"
#include "codec/int_log2.h"

namespace lzh {
namespace {

constexpr int kTBit = 5;
constexpr int kCBit = 9;

// A length list in the T/P form: 0..6 in three bits, 7..16 as "111", then
// (length - 7) one bits and a zero. The T list has a two-bit count of zero
// lengths at positions 3..5 right after position 2. With longer, one zero
// length more than needed is written, where the list has room for it and
// the T list's count of zeros does not see it; the result says whether.
template <class Sink>
bool writeLengthList(Sink& out, const uint8_t* len, int capacity, int countBits, bool tSkip, bool longer) {
  int n = capacity;
  while (n > 0 && len[n - 1] == 0) --n;
  const bool extended = longer && n < capacity && (!tSkip || n >= 4);
  if (extended) ++n;
  out.put(static_cast<uint32_t>(n), static_cast<unsigned>(countBits));
  for (int i = 0; i < n; ++i) {
    unsigned l = len[i];
    if (l <= 6)
      out.put(l, 3);
    else
      out.put((1u << (l - 3)) - 2, l - 3);
    if (tSkip && i == 2) {
      int z = 0;
      while (z < 3 && i + 1 + z < n && len[i + 1 + z] == 0) ++z;
      out.put(static_cast<uint32_t>(z), 2);
      i += z;
    }
  }
  return extended;
}

void toTSymbols(const uint8_t* clen, int nc, TSymbols& t) {
  for (int i = 0; i < nc;) {
    if (clen[i] != 0) {
      t.add(static_cast<uint8_t>(clen[i] + 2));
      ++i;
      continue;
    }
    int k = 1;
    while (i + k < nc && clen[i + k] == 0) ++k;
    i += k;
    if (k <= 2) {
      while (k-- > 0) t.add(0);
    } else if (k <= 18) {
      t.add(1, static_cast<uint16_t>(k - 3));
    } else if (k == 19) {
      t.add(0);
      t.add(1, 15);
    } else {
      t.add(2, static_cast<uint16_t>(k - 20));
    }
  }
}

int singleSymbol(const uint32_t* freq, int n) {
  for (int i = 0; i < n; ++i)
    if (freq[i] != 0) return i;
  return 0;
}

// The block header: symbol count and the three tables. With longer, the P
// or else the T table gets one explicit zero length more; the result says
// whether one could.
template <class Sink>
bool putHeader(Sink& out, size_t n, const BlockPlan& plan, const BlockStats& stats, const BlockFormat& format,
               bool longer = false) {
  int np = format.np;
  while (np > 0 && plan.plen[np - 1] == 0) --np;
  const bool longerP = longer && plan.pUsed >= 2 && np < format.np;
  bool extended = false;
  out.put(static_cast<uint32_t>(n), 16);
  if (plan.cUsed < 2) {
    // One symbol: T and C in their one-symbol forms, C codes take no bits.
    out.put(0, kTBit);
    out.put(0, kTBit);
    out.put(0, kCBit);
    out.put(static_cast<uint32_t>(singleSymbol(stats.cfreq, kNC)), kCBit);
  } else {
    int nc = kNC;
    while (plan.clen[nc - 1] == 0) --nc;
    const TSymbols& t = plan.t;
    const uint8_t* tlen = plan.tlen;
    uint16_t tcode[kNT];
    if (plan.tUsed < 2) {
      out.put(0, kTBit);
      out.put(static_cast<uint32_t>(singleSymbol(t.freq, kNT)), kTBit);
    } else {
      extended = writeLengthList(out, tlen, kNT, kTBit, true, longer && !longerP);
    }
    buildCanonicalCodes(tlen, kNT, tcode);
    out.put(static_cast<uint32_t>(nc), kCBit);
    for (int i = 0; i < t.n; ++i) {
      uint8_t s = t.sym[i];
      out.put(tcode[s], tlen[s]);
      if (s == 1)
        out.put(t.extra[i], 4);
      else if (s == 2)
        out.put(t.extra[i], 9);
    }
  }
  if (plan.pUsed < 2) {
    out.put(0, static_cast<unsigned>(format.pbit));
    out.put(static_cast<uint32_t>(singleSymbol(stats.pfreq, format.np)), static_cast<unsigned>(format.pbit));
  } else {
    extended = writeLengthList(out, plan.plen, format.np, format.pbit, false, longerP) || extended;
  }
  return extended;
}

struct BitCounter {
  uint64_t bits = 0;
  void put(uint32_t, unsigned n) { bits += n; }
};

void putItems(BitWriter::Cursor& c, const uint32_t* items, size_t n, const uint16_t* ccode, const uint8_t* clen,
              const uint16_t* pcode, const uint8_t* plen) {
  size_t i = 0;
  while (i < n) {
    // Two literals (items below 256) in a row go out as one put of at most
    // 32 bits: half the puts in data that is mostly literals.
    if (i + 1 < n && (items[i] | items[i + 1]) < 256) {
      const uint32_t a = items[i], b = items[i + 1];
      c.put((static_cast<uint32_t>(ccode[a]) << clen[b]) | ccode[b], clen[a] + clen[b]);
      i += 2;
      continue;
    }
    uint32_t item = items[i++];
    uint32_t sym = itemSymbol(item);
    c.put(ccode[sym], clen[sym]);
    if (sym >= 256) {
      uint32_t p = itemPosition(item);
      unsigned slot = itemSlotPlusOne(item) - 1;
      if (slot >= 2) {
        // Slot code and the low slot-1 bits of p together stay within 32 bits.
        c.put((static_cast<uint32_t>(pcode[slot]) << (slot - 1)) | (p & ((1u << (slot - 1)) - 1)),
              plen[slot] + slot - 1);
      } else {
        c.put(pcode[slot], plen[slot]);
      }
    }
  }
}

// The same without a branch per item: an item's C code and its position
// code (none for a literal) go out as one value of at most 16 + 16 + 15
// bits, into an accumulator whose pending bits (below 8) sit at its top;
// every item stores the whole accumulator and moves on by its complete
// bytes.
void putMixedItems(BitWriter::Cursor& c, const uint32_t* items, size_t n, const uint16_t* ccode, const uint8_t* clen,
                   const uint16_t (&pcode)[kMaxNP], const uint8_t (&plen)[kMaxNP], int np) {
  // Indexed by 0 for a literal, 1 + slot for a match: the slot's code with
  // room for its extra bits, their count, and the top bit of p that the
  // extra bits leave out.
  uint32_t code[kMaxNP + 1] = {};
  uint32_t top[kMaxNP + 1] = {};
  uint8_t bits[kMaxNP + 1] = {};
  for (int s = 0; s < kMaxNP && s < np; ++s) {
    const unsigned extra = s > 1 ? static_cast<unsigned>(s) - 1 : 0;
    code[s + 1] = static_cast<uint32_t>(pcode[s]) << extra;
    bits[s + 1] = static_cast<uint8_t>(plen[s] + extra);
    top[s + 1] = s > 0 ? 1u << (s - 1) : 0;
  }
  while (c.count >= 8) {
    c.count -= 8;
    *c.p++ = static_cast<uint8_t>(c.acc >> c.count);
  }
  uint8_t* p = c.p;
  unsigned count = c.count;
  uint64_t acc = count ? c.acc << (64 - count) : 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t item = items[i];
    const uint32_t sym = itemSymbol(item);
    const uint32_t pos = itemPosition(item);
    const uint32_t k = itemSlotPlusOne(item);
    const unsigned len = clen[sym] + bits[k];
    const uint64_t value = (uint64_t{ccode[sym]} << bits[k]) | code[k] | (pos ^ top[k]);
    // In two steps: nothing pending and a code of no bits would be a shift
    // by 64.
    acc |= value << (63 - count - len) << 1;
    count += len;
    const uint64_t w = __builtin_bswap64(acc);
    std::memcpy(p, &w, 8);
    p += count >> 3;
    acc <<= count & ~7u;
    count &= 7;
  }
  c.p = p;
  c.count = count;
  c.acc = count ? acc >> (64 - count) : 0;
}

}  // namespace

void makePlan(const BlockStats& stats, const BlockFormat& format, BlockPlan& plan) {
  plan.cUsed = buildCodeLengths(stats.cfreq, kNC, plan.clen);
  plan.pUsed = buildCodeLengths(stats.pfreq, static_cast<size_t>(format.np), plan.plen);
  plan.t.n = 0;
  std::fill(plan.t.freq, plan.t.freq + kNT, 0u);
  plan.tUsed = 0;
  if (plan.cUsed < 2) return;
  int nc = kNC;
  while (plan.clen[nc - 1] == 0) --nc;
  toTSymbols(plan.clen, nc, plan.t);
  plan.tUsed = buildCodeLengths(plan.t.freq, kNT, plan.tlen);
}

uint64_t blockBits(size_t n, const BlockStats& stats, const BlockPlan& plan, const BlockFormat& format) {
  BitCounter counter;
  putHeader(counter, n, plan, stats, format);
  uint64_t bits = counter.bits;
  for (int i = 0; i < kNC; ++i) bits += uint64_t{stats.cfreq[i]} * plan.clen[i];
  for (int s = 0; s < format.np; ++s) bits += uint64_t{stats.pfreq[s]} * (plan.plen[s] + (s > 1 ? s - 1 : 0));
  return bits;
}

namespace {

// f * log2(f). The split search needs it for every used symbol of every
// candidate cut; the logarithms of small counts come from log2OfCount's
// table.
inline double fLog2f(uint32_t f) { return f * log2OfCount(f); }

double entropyBits(const uint32_t* freq, int n, double perSymbolTable) {
  uint32_t total = 0;
  double sum = 0;
  int used = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t f = freq[i];
    if (f == 0) continue;
    total += f;
    sum += fLog2f(f);
    ++used;
  }
  return total ? fLog2f(total) - sum + used * perSymbolTable : 0;
}

}  // namespace

double estimateBlockBits(const BlockStats& stats, const BlockFormat& format) {
  double bits = 16 + entropyBits(stats.cfreq, kNC, 4.5) + entropyBits(stats.pfreq, format.np, 3);
  for (int s = 2; s < format.np; ++s) bits += static_cast<double>(stats.pfreq[s]) * (s - 1);
  return bits;
}

bool writeBlock(BitWriter& out, const uint32_t* items, size_t n, const BlockStats& stats, const BlockPlan& plan,
                const BlockFormat& format, bool longer) {
  uint16_t ccode[kNC];
  uint16_t pcode[kMaxNP];
  buildCanonicalCodes(plan.clen, kNC, ccode);
  buildCanonicalCodes(plan.plen, static_cast<size_t>(format.np), pcode);
  // At most 16 bits of count, 19 * 16 of T, 510 * 25 of C, 17 * 16 of P,
  // and 16 + 16 + 15 bits per item.
  out.reserve(2000 + n * 6);
  BitWriter::Cursor c = out.cursor();
  const bool extended = putHeader(c, n, plan, stats, format, longer);
  // Where a good share of the items are matches, whether the next one is
  // a match is as good as random, and so is where a byte fills up with
  // codes of mixed lengths: a branch on either costs more than coding the
  // item without branches. Mostly literals (data that hardly compresses)
  // follow a pattern the branches learn.
  uint32_t matches = 0;
  for (int s = 0; s < format.np; ++s) matches += stats.pfreq[s];
  if (matches > n / kFewMatches)
    putMixedItems(c, items, n, ccode, plan.clen, pcode, plan.plen, format.np);
  else
    putItems(c, items, n, ccode, plan.clen, pcode, plan.plen);
  out.take(c);
  return extended;
}

}  // namespace lzh
