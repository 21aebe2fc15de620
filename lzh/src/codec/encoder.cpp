#include "codec/encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/block_writer.h"
#include "codec/cost_model.h"
#include "codec/match_finder.h"
#include "format/crc16.h"

namespace lzh {
namespace {

struct MethodParams {
  unsigned windowBits;
  BlockFormat format;
  unsigned depth;           // long-chain links searched per position
  unsigned lazyDepth;       // the same, for the look one or two bytes ahead
  unsigned niceLength;      // a match this long is taken at once
  unsigned lazyLength;      // no look ahead after a match this long
  unsigned lazy2Length;     // no look two bytes ahead after a match this long
  uint32_t cheapAfter;      // literals in a row before the cheap search
  unsigned shortDepth;      // 4-byte chain links, first search
  unsigned shortLazyDepth;  // 4-byte chain links, look ahead
};

// Chosen on the benchmark corpus (bench/compress.sh) for the best size within
// the time the method may take. Looking two bytes ahead pays for -lh6-'s
// text and source but costs -lh5- time and -lh7- size on Japanese text; at
// -lh6- it stops at matches of 10 bytes, past which it seldom finds more and
// costs time (and size on Japanese text).
MethodParams paramsFor(EncodeMethod m) {
  switch (m) {
    case EncodeMethod::Lh5:
      return {13, {14, 4}, 32, 16, 64, 32, 0, 256, 8, 4};
    case EncodeMethod::Lh6:
      return {15, {16, 5}, 128, 48, 128, 64, 10, 256, 16, 8};
    case EncodeMethod::Lh7:
      break;
  }
  return {16, {17, 5}, 96, 48, 128, 64, 0, 128, 16, 8};
}

constexpr unsigned kHashBits = 16;
constexpr unsigned kLazy2Margin = 2;  // two bytes later must be this much longer

// Input bytes are read in chunks of this size; the window and one match of
// lookahead stay in front of the position being parsed.
constexpr size_t kChunk = size_t{1} << 20;
constexpr size_t kSlack = 16;  // readable zero bytes past the data

// A block is written once it holds this many items; one parse step adds at
// most two literals per look-ahead step and a match, so the 16-bit count
// cannot overflow.
constexpr size_t kBlockItems = kMaxBlockSymbols - 2 * kMaxMatch - 8;
// Block splitting: cuts are tried at each eighth, down to this many items.
constexpr size_t kMinSplit = 1024;
constexpr int kMaxSplitDepth = 6;
constexpr int kCuts = 8;

class Encoder {
 public:
  Encoder(InStream& in, OutStream& out, const EncodeOptions& options)
      : in_(in),
        out_(out),
        options_(options),
        params_(paramsFor(options.method)),
        finder_(params_.windowBits, kHashBits, kHashBits),
        costs_(params_.format.np),
        items_(kMaxBlockSymbols),
        splitStats_(3 * kMaxSplitDepth) {
    window_ = size_t{1} << params_.windowBits;
    buf_.resize(window_ + kChunk + kMaxMatch + kSlack);
  }

  Result<EncodeResult> run() {
    bool eof = false;
    size_t filled = 0;
    int32_t pos = 0;
    for (;;) {
      const size_t room = buf_.size() - kSlack;
      while (!eof && filled < room) {
        long got = in_.read(buf_.data() + filled, room - filled);
        if (got < 0) return makeError(ErrorCode::Io, "read failed");
        if (got == 0) {
          eof = true;
          break;
        }
        crc_ = crc16Update(crc_, buf_.data() + filled, static_cast<size_t>(got));
        filled += static_cast<size_t>(got);
        result_.originalSize += static_cast<uint64_t>(got);
      }
      std::memset(buf_.data() + filled, 0, kSlack);
      const int32_t end = static_cast<int32_t>(filled);
      const int32_t limit = eof ? end : end - kMaxMatch;
      if (!parse(pos, limit, end)) return stop();
      if (eof) break;
      // Keep the window in front of pos; moving by whole windows keeps the
      // finder's ring slots where they are.
      const size_t shift = (static_cast<size_t>(pos) - window_) & ~(window_ - 1);
      std::memmove(buf_.data(), buf_.data() + shift, filled - shift);
      filled -= shift;
      pos -= static_cast<int32_t>(shift);
      finder_.rebase(static_cast<int32_t>(shift));
    }
    if (count_ > 0 && !flushBlock()) return stop();
    bits_.finish();
    if (!drain()) return makeError(ErrorCode::Io, "write failed");
    if (options_.packedLimit != 0 && result_.packedSize >= options_.packedLimit) result_.notSmaller = true;
    result_.crc = crc_;
    return result_;
  }

 private:
  // Parses buf_[pos, limit) with lazy evaluation; matches may reach up to
  // end. Leaves pos at the first unparsed byte. False when the packed
  // size reached the limit or a write failed.
  bool parse(int32_t& pos, int32_t limit, int32_t end) {
    const uint8_t* buf = buf_.data();
    const MethodParams& mp = params_;
    int32_t inserted = pos;  // every position below this is in the finder
    auto find = [&](int32_t at, unsigned minLength, bool ahead) {
      unsigned maxLen = static_cast<unsigned>(std::min<int32_t>(kMaxMatch, end - at));
      inserted = at + 1;
      return finder_.findAndInsert(buf, at, maxLen, minLength, mp.niceLength, ahead ? mp.lazyDepth : mp.depth,
                                   ahead ? mp.shortLazyDepth : mp.shortDepth, literalRun_ > mp.cheapAfter);
    };
    // Whether b, starting skip bytes later, saves more than a even after
    // paying for the literals in between.
    auto better = [&](const Match& b, const Match& a, int32_t at, int skip) {
      int literals = 0;
      for (int i = 0; i < skip; ++i) literals += costs_.literal(buf[at + i]);
      return costs_.gain(b.length, b.distance) + skip * costs_.averageLiteral() - literals >
             costs_.gain(a.length, a.distance);
    };
    while (pos < limit) {
      if (count_ >= kBlockItems && !flushBlock()) return false;
      Match m = find(pos, 0, false);
      if (m.length < kMinMatch || !worthIt(buf + pos, m)) {
        addLiteral(buf[pos++]);
        ++literalRun_;
        continue;
      }
      literalRun_ = 0;
      // Look one and two bytes ahead for a match that saves more.
      while (m.length < mp.lazyLength) {
        if (pos + 1 >= limit) break;
        Match next = find(pos + 1, m.length, true);
        if (next.length > m.length && better(next, m, pos, 1)) {
          addLiteral(buf[pos++]);
          m = next;
          continue;
        }
        if (m.length >= mp.lazy2Length || pos + 2 >= limit) break;
        next = find(pos + 2, m.length + kLazy2Margin, true);
        if (next.length > m.length + kLazy2Margin && better(next, m, pos, 2)) {
          addLiteral(buf[pos++]);
          addLiteral(buf[pos++]);
          m = next;
          continue;
        }
        break;
      }
      addMatch(m);
      int32_t stopAt = pos + static_cast<int32_t>(m.length);
      for (int32_t p = inserted, e = std::min(stopAt, limit); p < e; ++p) finder_.insert(buf, p);
      pos = stopAt;
    }
    return true;
  }

  // A short match must cost less than the literals it replaces.
  bool worthIt(const uint8_t* at, const Match& m) const {
    if (m.length > 5) return true;
    int literals = 0;
    for (unsigned i = 0; i < m.length; ++i) literals += costs_.literal(at[i]);
    return costs_.match(m.length, m.distance) < literals;
  }

  void addLiteral(uint8_t b) {
    items_[count_++] = literalItem(b);
    ++stats_.cfreq[b];
  }

  void addMatch(const Match& m) {
    uint32_t item = matchItem(m.length, m.distance);
    items_[count_++] = item;
    ++stats_.cfreq[item & 0xFFFF];
    ++stats_.pfreq[positionSlot(m.distance - 1)];
  }

  bool flushBlock() {
    writeSplit(0, count_, stats_, 0, 0);
    count_ = 0;
    stats_.clear();
    if (!drain()) {
      writeFailed_ = true;
      return false;
    }
    return options_.packedLimit == 0 || result_.packedSize + bits_.pendingBytes() < options_.packedLimit;
  }

  // Writes items [from, from + n) as one block, or as two halves (each
  // split further in the same way) when that is smaller: the statistics of
  // the data change, and a block's tables should follow them. wholeBits is
  // blockBits() of these items when the caller has it already, else 0.
  void writeSplit(size_t from, size_t n, const BlockStats& stats, int depth, uint64_t wholeBits) {
    if (depth < kMaxSplitDepth && n >= 2 * kMinSplit) {
      // Try cutting at each eighth; keep the best cut if it beats one block.
      const BlockFormat& f = params_.format;
      double bestBits = 1e300;
      size_t bestCut = 0;
      // Each depth has its own statistics; the children of a node use the
      // next depth's, so these stay valid until both children are written.
      BlockStats* prefix = &splitStats_[3 * static_cast<size_t>(depth)];
      BlockStats* rest = prefix + 1;
      BlockStats* bestPrefix = prefix + 2;
      prefix->clear();
      size_t at = 0;
      for (int k = 1; k < kCuts; ++k) {
        size_t cut = n * static_cast<size_t>(k) / kCuts;
        for (; at < cut; ++at) prefix->add(items_[from + at]);
        for (int i = 0; i < kNC; ++i) rest->cfreq[i] = stats.cfreq[i] - prefix->cfreq[i];
        for (int i = 0; i < kMaxNP; ++i) rest->pfreq[i] = stats.pfreq[i] - prefix->pfreq[i];
        double bits = estimateBlockBits(*prefix, f) + estimateBlockBits(*rest, f);
        if (bits < bestBits) {
          bestBits = bits;
          bestCut = cut;
          *bestPrefix = *prefix;
        }
      }
      for (int i = 0; i < kNC; ++i) rest->cfreq[i] = stats.cfreq[i] - bestPrefix->cfreq[i];
      for (int i = 0; i < kMaxNP; ++i) rest->pfreq[i] = stats.pfreq[i] - bestPrefix->pfreq[i];
      const uint64_t firstBits = blockBits(bestCut, *bestPrefix, f);
      const uint64_t secondBits = blockBits(n - bestCut, *rest, f);
      if (wholeBits == 0) wholeBits = blockBits(n, stats, f);
      if (firstBits + secondBits < wholeBits) {
        writeSplit(from, bestCut, *bestPrefix, depth + 1, firstBits);
        writeSplit(from + bestCut, n - bestCut, *rest, depth + 1, secondBits);
        return;
      }
    }
    BlockLengths used;
    writeBlock(bits_, items_.data() + from, n, stats, params_.format, &used);
    costs_.update(used, stats);
  }

  bool drain() {
    if (bits_.size() != 0 && !out_.write(bits_.data(), bits_.size())) return false;
    result_.packedSize += bits_.size();
    bits_.drained();
    return true;
  }

  Result<EncodeResult> stop() {
    if (writeFailed_) return makeError(ErrorCode::Io, "write failed");
    result_.packedSize += bits_.pendingBytes();
    result_.notSmaller = true;
    result_.crc = crc_;
    return result_;
  }

  InStream& in_;
  OutStream& out_;
  EncodeOptions options_;
  MethodParams params_;
  size_t window_;
  MatchFinder finder_;
  CostModel costs_;
  std::vector<uint8_t> buf_;
  std::vector<uint32_t> items_;
  std::vector<BlockStats> splitStats_;
  size_t count_ = 0;
  BlockStats stats_;
  BitWriter bits_;
  EncodeResult result_;
  uint16_t crc_ = 0;
  bool writeFailed_ = false;
  uint32_t literalRun_ = 0;  // literals since the last match; many mean data that does not compress
};

}  // namespace

Result<EncodeResult> encode(InStream& in, OutStream& out, const EncodeOptions& options) {
  Encoder encoder(in, out, options);
  return encoder.run();
}

}  // namespace lzh
