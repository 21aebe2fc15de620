#include "codec/lh_decoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>

#include "codec/bit_reader.h"
#include "codec/huffman_table.h"
#include "codec/lh_code.h"

namespace lzh {
namespace {

using namespace lh_code;

// Stores zero lengths for a run of the table transmission, clamped to the
// entries that remain, and returns how many entries it covered.
unsigned zeroRun(uint8_t* lengths, unsigned at, unsigned run, unsigned n) {
  run = std::min(run, n - at);
  std::memset(lengths + at, 0, run);
  return run;
}

// Copies a match of len bytes from dist bytes back. Word copies run up to
// 31 bytes past the end, into bytes not produced yet (the slack after the
// chunk takes them); 32 bytes go unconditionally, which covers nearly all
// matches without a loop branch (with 16, one match in ten of Japanese text
// took the loop, and its mispredicted exit cost 3 % of the decoding). With
// dist >= 8 every eight-byte load reads bytes already written.
inline void copyMatch(uint8_t* out, uint32_t dist, unsigned len) {
  const uint8_t* src = out - dist;
  if (dist >= 8) {
    std::memcpy(out, src, 8);
    std::memcpy(out + 8, src + 8, 8);
    std::memcpy(out + 16, src + 16, 8);
    std::memcpy(out + 24, src + 24, 8);
    if (len <= 32) return;
    uint8_t* end = out + len;
    out += 32;
    src += 32;
    do {
      // Kept a plain loop of words: vectorised, it would check at run time
      // whether its wider loads overlap, for matches mostly too short to
      // gain from it, and crowd the decoding loop's registers.
      __asm__("" : "+r"(src));
      std::memcpy(out, src, 8);
      out += 8;
      src += 8;
    } while (out < end);
  } else if (dist == 1) {
    uint64_t v = *src * 0x0101010101010101ull;
    uint8_t* end = out + len;
    do {
      std::memcpy(out, &v, 8);
      out += 8;
    } while (out < end);
  } else {
    for (unsigned i = 0; i < len; ++i) {
      __asm__("" : "+r"(src));
      out[i] = src[i];
    }
  }
}

// The first level of the C table: 2,048 entries (8 KiB), not 4,096. A block
// fills half as many and the lookups share the level-one cache with the
// window and the output in less room, for the codes of 12 bits behind a
// link: 1-3 % faster on the corpus at every method (decode_bench), the
// Japanese member at -lh5- as fast.
constexpr unsigned kCMainBits = 11;

// The literal code length that covers at least 7/8 of the literals' code
// space (which is what a Huffman code gives each symbol by frequency), or
// 0. Already-compressed data has such a block: nearly all literals, nearly
// all of one length. Guessing wrong costs a mispredicted branch, so the
// guess is made only when it is nearly always right. The length must leave
// room for a second main-table code in the table's first kCMainBits bits.
// literalCount[len] is the number of literals of each code length 1..16.
unsigned dominantLiteralLength(const uint32_t* literalCount) {
  uint32_t total = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) total += literalCount[len] << (kMaxCodeLength - len);
  for (unsigned len = 1; len <= kCMainBits; ++len)
    if (uint64_t{literalCount[len] << (kMaxCodeLength - len)} * 8 >= uint64_t{total} * 7 && total > 0)
      return len;
  return 0;
}

class LhDecoder final : public Decoder {
 public:
  LhDecoder(const LhParams& params, InStream& in, uint64_t packedSize, uint64_t originalSize)
      : params_(params),
        window_(size_t{1} << params.dictBits),
        bits_(in, packedSize),
        originalLeft_(originalSize),
        // A small entry gets a chunk its size, so that a walk through many
        // small entries does not grow and shrink the heap for each one.
        chunk_(static_cast<size_t>(
            std::min<uint64_t>(chunkSizeFor(window_), (originalSize + 4095) / 4096 * 4096))),
        buf_(scratchBuffer(ScratchKind::Window, window_ + chunk_ + kSlack)) {
    std::memset(buf_.get(), ' ', window_);
    readPos_ = writePos_ = buf_.get() + window_;
  }

  long read(uint8_t* out, size_t n) override {
    n = std::min<size_t>(n, LONG_MAX);
    size_t done = 0;
    while (done < n) {
      if (readPos_ < writePos_) {
        size_t k = std::min<size_t>(n - done, static_cast<size_t>(writePos_ - readPos_));
        std::memcpy(out + done, readPos_, k);
        readPos_ += k;
        done += k;
        continue;
      }
      if (err_ != ErrorCode::Ok) return done ? static_cast<long>(done) : -1;
      if (originalLeft_ == 0) break;
      decodeChunk();
    }
    return static_cast<long>(done);
  }

  ErrorCode error() const override { return err_; }

  // The decoder's tables are most of its size (about 200 KiB, mostly
  // subtables that few blocks touch): the memory of
  // the last one is kept for the next.
  static void* operator new(size_t n) {
    size_t capacity;
    return takeScratch(ScratchKind::DecoderObject, n, &capacity);
  }
  static void operator delete(void* p, size_t n) { giveScratch(ScratchKind::DecoderObject, p, n); }

  // The decoded chunk itself: the window slides only when the next chunk
  // is decoded, after the caller is done with this one.
  long view(const uint8_t** data) override {
    for (;;) {
      if (readPos_ < writePos_) {
        *data = readPos_;
        size_t k = static_cast<size_t>(writePos_ - readPos_);
        readPos_ = writePos_;
        return static_cast<long>(k);
      }
      if (err_ != ErrorCode::Ok) return -1;
      if (originalLeft_ == 0) return 0;
      decodeChunk();
    }
  }

 private:
  void fail(ErrorCode code) {
    if (err_ == ErrorCode::Ok) err_ = code;
  }

  // The distance of a match of C symbol sym whose code (and LHARK length
  // bits) buf has already given up: its position code and extra bits. False
  // when sym or the position code is invalid. Both decoding loops call it;
  // it is forced inline so that buf and count stay in registers.
  [[gnu::always_inline]] bool takeDistance(uint32_t sym, uint64_t& buf, unsigned& count,
                                           uint32_t& dist) const {
    uint64_t pe = pTable_.lookup(buf);
    if (sym >= kNC || (pe & PositionLeaves::kBadPosition)) return false;
    // The code and its extra bits are the next (pe & 0xFF) bits.
    const unsigned total = pe & 0xFF;
    dist = PositionLeaves::distance(pe, buf);
    buf <<= total;
    count -= total;
    return true;
  }

  void decodeChunk();
  bool readBlockHeader();
  bool readCodeLengths();
  template <class Table>
  bool readShortTable(Table& table, unsigned symbols, unsigned countBits, unsigned skipAfter,
                      unsigned firstSymbol = 0);

  const LhParams params_;
  const size_t window_;
  BitReader bits_;
  uint64_t originalLeft_;  // bytes still to be decoded
  size_t chunk_;  // bytes decoded before the window moves back to the start
  ScratchBuffer buf_;
  uint8_t* readPos_;   // next byte for the caller
  uint8_t* writePos_;  // next byte to decode
  uint32_t blockLeft_ = 0;
  unsigned pendingLen_ = 0;  // rest of a match cut at the chunk's end
  uint32_t pendingDist_ = 0;
  unsigned pairLen_ = 0;  // the block's dominant literal code length, 0 if none
  ErrorCode err_ = ErrorCode::Ok;

  HuffmanTable<kCMainBits, kNC> cTable_;
  HuffmanTable<8, kNT> tTable_;
  HuffmanTable<8, kPositionSymbols, PositionLeaves> pTable_;
};

void LhDecoder::decodeChunk() {
  uint8_t* const base = buf_.get();
  uint8_t* const chunkEnd = base + window_ + chunk_;
  if (writePos_ == chunkEnd) {
    std::memmove(base, writePos_ - window_, window_);
    readPos_ = writePos_ = base + window_;
  }
  uint8_t* out = writePos_;
  uint8_t* const end = out + std::min<uint64_t>(static_cast<uint64_t>(chunkEnd - out), originalLeft_);

  if (pendingLen_ > 0) {
    unsigned k = static_cast<unsigned>(std::min<size_t>(pendingLen_, static_cast<size_t>(end - out)));
    const uint8_t* src = out - pendingDist_;
    for (unsigned i = 0; i < k; ++i) out[i] = src[i];
    out += k;
    pendingLen_ -= k;
  }

  // The bit buffer lives in scalar locals here: stores through out may
  // alias anything reachable from this object, which would pin it in
  // memory. The rarely needed safeEnd stays a member.
  uint64_t buf = bits_.s.buf;
  unsigned count = bits_.s.count;
  const uint8_t* pos = bits_.s.pos;
  auto save = [&] {
    bits_.s.buf = buf;
    bits_.s.count = count;
    bits_.s.pos = pos;
  };
  auto load = [&] {
    buf = bits_.s.buf;
    count = bits_.s.count;
    pos = bits_.s.pos;
  };
  uint32_t blockLeft = blockLeft_;
  // Far from the chunk's end, the block's end and the input block's end,
  // a step needs none of their checks: a step decodes at most four symbols
  // or one match of up to 256 bytes, so a step begun before fastEnd ends by
  // end (its copy's overrun goes into the slack), and a refill is allowed
  // while pos <= safeEnd.
  // LHARK's codes take the checked path only: they are rare, and its
  // lengths carry extra bits that the fast path does not read.
  uint8_t* const fastEnd =
      params_.lharkCodes ? out : end - std::min<size_t>(static_cast<size_t>(end - out), kMaxMatch);
  // The fast loop, with and without the pairs of dominant literals. Each
  // step starts with the C table's main entry e of its first symbol already
  // looked up (from the old bits: a refill only adds bits below the 64 - k
  // bits left after consuming k, which are the stream's own), so that the
  // lookup runs alongside the previous step's copy and refill.
  auto fast = [&](auto pairsTag) [[gnu::always_inline]] {
    constexpr bool kPairs = decltype(pairsTag)::value;
    const uint8_t* const safeEnd = bits_.s.safeEnd;
    const unsigned pairLen = pairLen_;
    // Inside this loop only the low six bits of count are the count: a
    // step subtracts its table entries whole instead of their length bytes,
    // one instruction less per symbol. That leaves the low byte exact (no
    // step takes more bits than the buffer holds) and garbage above it,
    // which the shifts ignore and the caller masks off.
    auto refill = [&] {
      buf |= BitState::loadBe64(pos) >> (count & 63);
      pos += ((count & 63) ^ 63) >> 3;
      count |= 56;
    };
    auto take = [&](uint32_t entry) {
      buf <<= (entry & 0xFF);
      count -= entry;
    };
    refill();
    uint32_t e = cTable_.mainEntry(buf);
    for (;;) {
      // 56 bits: four main-table literals of up to kCMainBits, or a match.
      if (e < kLiteralLimit) {
        if constexpr (kPairs) {
          // Nearly every literal of this block has a code of pairLen bits:
          // the symbol after such a code is looked up at once, in parallel
          // with the first, so that a pair of such literals costs one table
          // latency, not two.
          uint32_t e2 = cTable_.mainEntry(buf << pairLen);
          if ((e & 0xFF) == pairLen && e2 < kLiteralLimit) {
            out[0] = static_cast<uint8_t>(e >> 8);
            out[1] = static_cast<uint8_t>(e2 >> 8);
            out += 2;
            buf = (buf << pairLen) << (e2 & 0xFF);
            count -= pairLen + (e2 & 0xFF);
            // Two pairs take at most 2 x (11 + 11) bits of the 56.
            e = cTable_.mainEntry(buf);
            e2 = cTable_.mainEntry(buf << pairLen);
            if (e < kLiteralLimit && (e & 0xFF) == pairLen && e2 < kLiteralLimit) {
              out[0] = static_cast<uint8_t>(e >> 8);
              out[1] = static_cast<uint8_t>(e2 >> 8);
              out += 2;
              buf = (buf << pairLen) << (e2 & 0xFF);
              count -= pairLen + (e2 & 0xFF);
              blockLeft -= 4;
              e = cTable_.mainEntry(buf);
            } else {
              blockLeft -= 2;
            }
            goto next;
          }
        }
        // A main-table literal is below kLiteralLimit; a match or a link is
        // not, so one compare sorts out the common case. The four literal
        // steps are written out on purpose: a loop would add a counter and
        // a branch to every literal of the hottest path.
        take(e);
        *out++ = static_cast<uint8_t>(e >> 8);
        e = cTable_.mainEntry(buf);
        if (e >= kLiteralLimit) {
          blockLeft -= 1;
          goto next;
        }
        take(e);
        *out++ = static_cast<uint8_t>(e >> 8);
        e = cTable_.mainEntry(buf);
        if (e >= kLiteralLimit) {
          blockLeft -= 2;
          goto next;
        }
        take(e);
        *out++ = static_cast<uint8_t>(e >> 8);
        e = cTable_.mainEntry(buf);
        if (e >= kLiteralLimit) {
          blockLeft -= 3;
          goto next;
        }
        take(e);
        *out++ = static_cast<uint8_t>(e >> 8);
        blockLeft -= 4;
        e = cTable_.mainEntry(buf);  // 48 bits consumed: 16 left to look up with
      } else {
        --blockLeft;
        if (cTable_.isLink(e)) [[unlikely]] {
          // A code longer than kCMainBits, or one the block's code left
          // unassigned (an invalid symbol).
          e = cTable_.resolve(e, buf);
          if (e < kLiteralLimit) {
            take(e);
            *out++ = static_cast<uint8_t>(e >> 8);
            e = cTable_.mainEntry(buf);
            goto next;
          }
          if ((e >> 8) >= kNC) {
            fail(ErrorCode::CorruptData);
            return false;
          }
        }
        // A match: C code (16), P code (16) and extra bits (15) leave at
        // least 9 bits of the 56, and 17 of the 64 to look up the next
        // symbol with.
        take(e);
        const unsigned len = (e >> 8) - 256 + kMinMatch;
        uint64_t pe = pTable_.mainEntry(buf);
        if (pTable_.isLink(pe)) [[unlikely]] {
          pe = pTable_.resolve(pe, buf);
          if (pe & PositionLeaves::kBadPosition) {
            fail(ErrorCode::CorruptData);
            return false;
          }
        }
        const uint32_t dist = PositionLeaves::distance(pe, buf);
        buf <<= (pe & 0xFF);
        count -= static_cast<unsigned>(pe);
        e = cTable_.mainEntry(buf);
        copyMatch(out, dist, len);
        out += len;
      }
    next:
      if (blockLeft < 4 || out >= fastEnd || pos > safeEnd) return true;
      refill();
    }
  };
  while (out < end) {
    if (blockLeft >= 4 && out < fastEnd && pos <= bits_.s.safeEnd) {
      const bool ok = pairLen_ ? fast(std::true_type{}) : fast(std::false_type{});
      count &= 63;
      if (!ok) break;
    }
    if (out >= end) break;
    // Near one of those ends: one refill's worth of symbols, with every check.
    if (blockLeft == 0) {
      save();
      if (!readBlockHeader()) break;
      load();
      blockLeft = blockLeft_;
    }
    if (pos > bits_.s.safeEnd) {
      save();
      if (!bits_.refillInput()) {
        fail(bits_.error());
        break;
      }
      load();
    }
    // 56 bits cover the longest symbol: C code 16, P code 16, 15 extra.
    buf |= BitState::loadBe64(pos) >> count;
    pos += (63 - count) >> 3;
    count |= 56;
    uint32_t e = cTable_.lookup(buf);
    if ((e >> 8) < 256) {
      // Literals: up to three per refill (3 x 16 bits <= 56), so that runs
      // of literals skip the refill's dependency chain.
      for (int i = 0;;) {
        buf <<= (e & 0xFF);
        count -= (e & 0xFF);
        *out++ = static_cast<uint8_t>(e >> 8);
        --blockLeft;
        if (++i == 3 || blockLeft == 0 || out == end) break;
        e = cTable_.lookup(buf);
        if ((e >> 8) >= 256) break;  // a match: decoded again after a refill
      }
      continue;
    }
    buf <<= (e & 0xFF);
    count -= (e & 0xFF);
    --blockLeft;
    uint32_t sym = e >> 8;
    unsigned len = sym - 256 + kMinMatch;
    if (params_.lharkCodes) {
      // 56 bits still cover it: C code 16, length bits 6, P code 16, 14.
      if (sym - 256 >= kLharkLengthCodes) {
        fail(ErrorCode::CorruptData);
        break;
      }
      const LharkLength& l = kLharkLengths[sym - 256];
      len = l.base + static_cast<unsigned>((buf >> 1) >> (63 - l.extra));
      buf <<= l.extra;
      count -= l.extra;
    }
    uint32_t dist;
    if (!takeDistance(sym, buf, count, dist)) {
      fail(ErrorCode::CorruptData);
      break;
    }
    size_t room = static_cast<size_t>(end - out);
    if (len > room) {
      pendingLen_ = len - static_cast<unsigned>(room);
      pendingDist_ = dist;
      len = static_cast<unsigned>(room);
    }
    copyMatch(out, dist, len);
    out += len;
  }

  save();
  blockLeft_ = blockLeft;
  originalLeft_ -= static_cast<uint64_t>(out - writePos_);
  writePos_ = out;
  // A match that runs past the entry's original size.
  if (originalLeft_ == 0 && pendingLen_ > 0) fail(ErrorCode::CorruptData);
}

bool LhDecoder::readBlockHeader() {
  uint32_t symbols = bits_.bits(16);
  bool ok = symbols != 0 && readShortTable(tTable_, kNT, kCountBitsT, 3) && readCodeLengths() &&
            readShortTable(pTable_, params_.positionCodes, params_.countBits, 0,
                           params_.lharkCodes ? kLharkSlotBase : 0);
  if (bits_.error() != ErrorCode::Ok) {
    fail(bits_.error());
    return false;
  }
  if (!ok) {
    fail(ErrorCode::CorruptData);
    return false;
  }
  blockLeft_ = symbols;
  return true;
}

// The T and P tables: a count, then each length in three bits, with 7 and
// up continued in unary. The T table has a two-bit zero run after its third
// entry (skipAfter = 3). The lengths go to the table's symbols from
// firstSymbol on.
template <class Table>
bool LhDecoder::readShortTable(Table& table, unsigned symbols, unsigned countBits, unsigned skipAfter,
                               unsigned firstSymbol) {
  unsigned n = bits_.bits(countBits);
  if (n == 0) {
    unsigned only = bits_.bits(countBits);
    if (only >= symbols) return false;
    table.setSingle(firstSymbol + only);
    return true;
  }
  if (n > symbols) return false;
  uint8_t all[kPositionSymbols];
  static_assert(kPositionSymbols >= kNT);
  std::memset(all, 0, firstSymbol);
  uint8_t* const lengths = all + firstSymbol;
  unsigned i = 0;
  while (i < n) {
    unsigned len = bits_.bits(3);
    if (len == 7) {
      while (bits_.bits(1)) {
        if (++len > kMaxCodeLength) return false;
      }
    }
    lengths[i++] = static_cast<uint8_t>(len);
    if (i == skipAfter) i += zeroRun(lengths, i, bits_.bits(2), n);
  }
  return table.build(all, firstSymbol + n);
}

// The C table, its lengths coded with the T table; T symbols 0..2 are runs
// of zeros (1, 3..18, 20..531), the others lengths 1..16.
bool LhDecoder::readCodeLengths() {
  unsigned n = bits_.bits(kCountBitsC);
  if (n == 0) {
    unsigned only = bits_.bits(kCountBitsC);
    if (only >= kNC) return false;
    cTable_.setSingle(only);
    pairLen_ = 0;
    return true;
  }
  if (n > kNC) return false;
  uint8_t lengths[kNC];
  // The lengths are counted as they come, literals apart, for the table
  // and the dominant-literal test: counting them again afterwards would be
  // a chain of increments of the same few counters, which here runs in the
  // shadow of the T code lookups.
  uint32_t count[2][kMaxCodeLength + 1] = {};
  unsigned i = 0;
  BitState& s = bits_.s;
  while (i < n) {
    // One refill covers several entries: a T code (16) and a run field (9).
    if (s.count < kMaxCodeLength + 9 && !bits_.ensure()) return false;
    uint32_t t = tTable_.decode(s);
    if (t > 2) {
      if (t >= kNT) return false;
      ++count[i >= 256][t - 2];
      lengths[i++] = static_cast<uint8_t>(t - 2);
      continue;
    }
    unsigned run = 1;
    if (t > 0) {
      unsigned width = t == 1 ? 4 : 9;
      run = s.peek(width) + (t == 1 ? 3 : 20);
      s.consume(width);
    }
    i += zeroRun(lengths, i, run, n);
  }
  pairLen_ = dominantLiteralLength(count[0]);
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) count[0][len] += count[1][len];
  return cTable_.buildCounted(lengths, n, count[0]);
}

}  // namespace

std::unique_ptr<Decoder> makeLhDecoder(const LhParams& params, InStream& packed, uint64_t packedSize,
                                       uint64_t originalSize) {
  return std::make_unique<LhDecoder>(params, packed, packedSize, originalSize);
}

}  // namespace lzh
