// The -lh4- to -lh7- and LHARK code alphabets as the block decoder reads
// them: the table sizes, the position codes' distances folded into their
// table leaves, and LHARK's length codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lzh::lh_code {

constexpr unsigned kNC = 510;  // literals 0..255, match lengths 3..256
constexpr unsigned kCountBitsC = 9;
constexpr unsigned kNT = 19;  // code-length alphabet of the C table
constexpr unsigned kCountBitsT = 5;
constexpr unsigned kMaxPositionCodes = 17;
// LHARK's position slots follow the standard ones in the position table's
// symbols, so that one leaf function serves both kinds of table.
constexpr unsigned kLharkSlotBase = kMaxPositionCodes;
constexpr unsigned kLharkSlots = 32;
constexpr unsigned kPositionSymbols = kLharkSlotBase + kLharkSlots;
constexpr unsigned kLharkLengthCodes = 32;  // C symbols 256..287
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 256;
// C-table entries below this are literals: symbol < 256, no link bit.
constexpr uint32_t kLiteralLimit = 256u << 8;

// Output is decoded into [history | chunk | slack]. The history holds the
// window (initially spaces, as every LHA decoder fills it); when the chunk
// is full and the caller has taken it, its last window bytes slide down to
// become the new history. The slack takes the overrun of word-wise copies.
// Windows of up to 8 KiB get a chunk of 64 KiB: the buffer's pages are
// mapped for each entry (18 pages against 66, 0.06 ms of a 1.6 MB -lh5-
// entry), while sliding the small window down for each chunk costs little.
// Larger windows keep 256 KiB, which their slides take more of.
constexpr size_t kChunkSize = 256 * 1024;
constexpr size_t kSmallWindowChunkSize = 64 * 1024;
constexpr size_t chunkSizeFor(size_t window) { return window <= 8 * 1024 ? kSmallWindowChunkSize : kChunkSize; }
constexpr size_t kSlack = kMaxMatch + 16;

// Position leaves carry the whole distance computation, so that a match
// needs no branch on its slot: the low byte counts the code and the extra
// bits together, and the high half holds the distance of the slot's first
// position less the code shifted past the extra bits, so that adding the
// code and its extra bits, read as one number, gives the distance. Unassigned
// codes set kBadPosition.
//   slot 0: distance 1; slot 1: 2; slot s >= 2: 2^(s-1) + 1 + (s-1 bits)
// LHARK's slots (symbols from kLharkSlotBase) give each count of extra
// bits two slots:
//   slot s < 4: distance s + 1; slot s >= 4, e = (s-2)/2 extra bits:
//   ((2 + (s & 1)) << e) + 1 + (e bits)
struct PositionLeaves {
  using Entry = uint64_t;
  static constexpr uint32_t kBadPosition = 1u << 30;
  static constexpr Entry leaf(uint32_t symbol, unsigned len, uint32_t code) {
    uint32_t extra = 0;
    uint32_t base = 0;
    if (symbol < kLharkSlotBase) {
      extra = symbol > 1 ? symbol - 1 : 0;
      base = symbol > 1 ? (1u << extra) + 1 : symbol + 1;
    } else {
      uint32_t slot = symbol - kLharkSlotBase;
      extra = slot >= 4 ? (slot - 2) / 2 : 0;
      base = slot >= 4 ? ((2 + (slot & 1)) << extra) + 1 : slot + 1;
    }
    // Wraps around on purpose: the sum is taken modulo 2^32 as well.
    const uint32_t adjusted = base - (code << extra);
    return (Entry{adjusted} << 32) | (len + extra);
  }
  static constexpr Entry invalid() { return kBadPosition; }
  // The distance of leaf e, whose code and extra bits lead buf.
  static uint32_t distance(Entry e, uint64_t buf) {
    // The double shift keeps a count of 0 defined.
    return static_cast<uint32_t>(e >> 32) + static_cast<uint32_t>((buf >> 1) >> (63 - (e & 0xFF)));
  }
};

// LHARK's match lengths: C symbol 256 + c is length c + 3 for c < 8; above,
// each group of four codes takes one extra bit more than the last, from 1,
// so that the 32 codes reach 514.
struct LharkLength {
  uint16_t base;
  uint8_t extra;
};
constexpr std::array<LharkLength, kLharkLengthCodes> makeLharkLengths() {
  std::array<LharkLength, kLharkLengthCodes> t{};
  unsigned base = kMinMatch;
  for (unsigned c = 0; c < kLharkLengthCodes; ++c) {
    unsigned extra = c < 8 ? 0 : (c - 8) / 4 + 1;
    t[c] = {static_cast<uint16_t>(base), static_cast<uint8_t>(extra)};
    base += 1u << extra;
  }
  return t;
}
constexpr std::array<LharkLength, kLharkLengthCodes> kLharkLengths = makeLharkLengths();
static_assert(kLharkLengths[kLharkLengthCodes - 1].base + (1u << kLharkLengths[kLharkLengthCodes - 1].extra) -
                  1 ==
              514);

}  // namespace lzh::lh_code
