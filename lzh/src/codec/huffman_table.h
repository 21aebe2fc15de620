// Table-driven decoding of canonical Huffman codes of up to 16 bits.
//
// The main table is indexed by the next MainBits bits of the stream. An
// entry is either a leaf or a link to a subtable, kLink | (offset << 8) in
// its low 32 bits, which is indexed by the following 16 - MainBits bits. A
// leaf's low byte is the number of bits to consume; the rest is what Leaves
// makes of the symbol and its code. Plain leaves are (symbol << 8) | code
// length. Codes that a transmitted, incomplete code leaves unassigned
// decode to Leaves::invalid() (for plain leaves kInvalidSymbol with length
// 0, which callers reject with the other out-of-range symbols). In the main
// table they are links to a subtable of such leaves, so that a main-table
// leaf is always a real symbol and the hottest path needs no check for one.
//
// Every code longer than MainBits belongs to exactly one subtable and every
// subtable holds at least one such code, so NumSymbols subtables (or one
// per main entry, if fewer) always suffice, plus the one of unassigned codes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/bit_reader.h"

namespace lzh {

inline constexpr unsigned kMaxCodeLength = 16;
inline constexpr uint32_t kInvalidSymbol = 0x7FFF;

struct PlainLeaves {
  using Entry = uint32_t;
  static constexpr Entry leaf(uint32_t symbol, unsigned len, uint32_t /*code*/) { return (symbol << 8) | len; }
  static constexpr Entry invalid() { return leaf(kInvalidSymbol, 0, 0); }
};

template <unsigned MainBits, unsigned NumSymbols, class Leaves = PlainLeaves>
class HuffmanTable {
 public:
  using Entry = typename Leaves::Entry;
  static constexpr unsigned kSubBits = kMaxCodeLength - MainBits;
  static constexpr uint32_t kLink = 0x80000000u;
  static constexpr size_t kMainSize = size_t{1} << MainBits;
  static constexpr size_t kSubSize = size_t{1} << kSubBits;
  static constexpr size_t kMaxSubtables = std::min<size_t>(NumSymbols, kMainSize);
  // The subtable of unassigned codes comes after the others.
  static constexpr size_t kUnassigned = kMainSize + kMaxSubtables * kSubSize;

  static constexpr bool isLink(Entry e) { return (static_cast<uint32_t>(e) & kLink) != 0; }

  // A one-symbol table: every lookup yields symbol and consumes no bits.
  void setSingle(uint32_t symbol) { std::fill_n(entries_, kMainSize, Leaves::leaf(symbol, 0, 0)); }

  // lengths[0..n) are 0..16 (0 = unused). False for a longer length or
  // lengths that oversubscribe the code space, which no prefix code can do.
  bool build(const uint8_t* lengths, unsigned n) {
    if (n > NumSymbols) return false;
    uint32_t count[kMaxCodeLength + 1] = {};
    for (unsigned i = 0; i < n; ++i) {
      if (lengths[i] > kMaxCodeLength) return false;
      ++count[lengths[i]];
    }
    return buildCounted(lengths, n, count);
  }

  // build() for a caller that counted the lengths as it read them:
  // count[len] symbols of each length 1..16 (count[0] is not read), and
  // lengths[0..n) within 0..16.
  bool buildCounted(const uint8_t* lengths, unsigned n, const uint32_t* count) {
    if (n > NumSymbols) return false;
    // Kraft sum in units of 2^-16; a 32-bit total so that an over-full code
    // cannot wrap back to a plausible value.
    uint32_t total = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) total += count[len] << (kMaxCodeLength - len);
    if (total > (1u << kMaxCodeLength)) return false;

    // A complete code covers every entry, so only an incomplete one needs
    // the unassigned entries marked first.
    const bool complete = total == (1u << kMaxCodeLength);
    if (!complete) {
      std::fill_n(entries_ + kUnassigned, kSubSize, Leaves::invalid());
      std::fill_n(entries_, kMainSize, link(kUnassigned));
    }
    // The used symbols in canonical order, by length and then by symbol, so
    // that their codes rise one after another and each fills the entries
    // right after the last one's: one pass over the symbols, not one per
    // length.
    uint16_t sorted[NumSymbols];
    uint32_t first[kMaxCodeLength + 2];
    first[1] = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) first[len + 1] = first[len] + count[len];
    for (unsigned sym = 0; sym < n; ++sym)
      if (lengths[sym] != 0) sorted[first[lengths[sym]]++] = static_cast<uint16_t>(sym);
    const uint16_t* s = sorted;
    // code: where the next code starts, in units of 2^-16 of the code space.
    uint32_t code = 0;
    for (unsigned len = 1; len <= MainBits; ++len) {
      const size_t run = size_t{1} << (MainBits - len);
      for (uint32_t k = count[len]; k > 0; --k, ++s) {
        fillRun(entries_ + (code >> kSubBits), run, Leaves::leaf(*s, len, code >> (kMaxCodeLength - len)));
        code += 1u << (kMaxCodeLength - len);
      }
    }
    // Longer codes: those that share a main entry come one after another.
    size_t subtables = 0;
    uint32_t lastPrefix = UINT32_MAX;
    uint32_t base = 0;
    for (unsigned len = MainBits + 1; len <= kMaxCodeLength; ++len) {
      const size_t run = size_t{1} << (kMaxCodeLength - len);
      for (uint32_t k = count[len]; k > 0; --k, ++s) {
        const uint32_t prefix = code >> kSubBits;
        if (prefix != lastPrefix) {
          base = static_cast<uint32_t>(kMainSize + subtables++ * kSubSize);
          if (!complete) std::fill_n(entries_ + base, kSubSize, Leaves::invalid());
          entries_[prefix] = link(base);
          lastPrefix = prefix;
        }
        fillRun(entries_ + base + (code & (kSubSize - 1)), run,
                Leaves::leaf(*s, len, code >> (kMaxCodeLength - len)));
        code += 1u << (kMaxCodeLength - len);
      }
    }
    return true;
  }

  // The leaf for the next bits of a left-aligned buffer holding at least 16
  // valid bits: consume (e & 0xFF) bits, the symbol is e >> 8.
  Entry lookup(uint64_t buf) const { return resolve(mainEntry(buf), buf); }

  // The two halves of lookup, for callers that act on a main-table leaf
  // before checking for a link.
  Entry mainEntry(uint64_t buf) const { return entries_[buf >> (64 - MainBits)]; }
  Entry resolve(Entry e, uint64_t buf) const {
    if (isLink(e))
      e = entries_[((static_cast<uint32_t>(e) & ~kLink) >> 8) + ((buf << MainBits) >> (64 - kSubBits))];
    return e;
  }

  // Needs at least 16 bits in s. Returns the symbol (or kInvalidSymbol).
  uint32_t decode(BitState& s) const {
    uint32_t e = lookup(s.buf);
    s.consume(e & 0xFF);
    return e >> 8;
  }

 private:
  static constexpr Entry link(size_t base) { return Entry{kLink | (static_cast<uint32_t>(base) << 8)}; }
  // run is a power of two; most are short (codes of nearly the table's
  // width), where a general fill costs more than the stores.
  static void fillRun(Entry* p, size_t run, Entry v) {
    if (run > 4) {
      std::fill_n(p, run, v);
      return;
    }
    p[0] = v;
    if (run == 1) return;
    p[1] = v;
    if (run == 2) return;
    p[2] = v;
    p[3] = v;
  }

  Entry entries_[kUnassigned + kSubSize];
};

}  // namespace lzh
