#include "codec/block_writer.h"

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

struct Plan {
  uint8_t clen[kNC];
  uint8_t plen[kMaxNP];
  int cUsed;
  int pUsed;
};

void makePlan(const BlockStats& stats, const BlockFormat& format, Plan& plan) {
  plan.cUsed = buildCodeLengths(stats.cfreq, kNC, plan.clen);
  plan.pUsed = buildCodeLengths(stats.pfreq, static_cast<size_t>(format.np), plan.plen);
}

// The block header: symbol count and the three tables. With longer, the P
// or else the T table gets one explicit zero length more; the result says
// whether one could.
template <class Sink>
bool putHeader(Sink& out, size_t n, const Plan& plan, const BlockStats& stats, const BlockFormat& format,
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
    TSymbols t;
    toTSymbols(plan.clen, nc, t);
    uint8_t tlen[kNT];
    uint16_t tcode[kNT];
    if (buildCodeLengths(t.freq, kNT, tlen) < 2) {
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

}  // namespace

uint64_t blockBits(size_t n, const BlockStats& stats, const BlockFormat& format) {
  Plan plan;
  makePlan(stats, format, plan);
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

bool writeBlock(BitWriter& out, const uint32_t* items, size_t n, const BlockStats& stats,
                const BlockFormat& format, bool longer) {
  Plan plan;
  makePlan(stats, format, plan);
  uint16_t ccode[kNC];
  uint16_t pcode[kMaxNP];
  buildCanonicalCodes(plan.clen, kNC, ccode);
  buildCanonicalCodes(plan.plen, static_cast<size_t>(format.np), pcode);
  // At most 16 bits of count, 19 * 16 of T, 510 * 25 of C, 17 * 16 of P,
  // and 16 + 16 + 15 bits per item.
  out.reserve(2000 + n * 6);
  BitWriter::Cursor c = out.cursor();
  const bool extended = putHeader(c, n, plan, stats, format, longer);
  const uint8_t* clen = plan.clen;
  const uint8_t* plen = plan.plen;
  for (size_t i = 0; i < n; ++i) {
    uint32_t item = items[i];
    uint32_t sym = item & 0xFFFF;
    c.put(ccode[sym], clen[sym]);
    if (sym >= 256) {
      uint32_t p = item >> 16;
      unsigned slot = positionSlot(p);
      if (slot >= 2) {
        // Slot code and the low slot-1 bits of p together stay within 32 bits.
        c.put((static_cast<uint32_t>(pcode[slot]) << (slot - 1)) | (p & ((1u << (slot - 1)) - 1)),
              plen[slot] + slot - 1);
      } else {
        c.put(pcode[slot], plen[slot]);
      }
    }
  }
  out.take(c);
  return extended;
}

}  // namespace lzh
