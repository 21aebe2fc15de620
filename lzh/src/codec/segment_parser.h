// Turns one segment of the input into items (literals and matches). The
// input is cut into segments of a fixed size, so that they can be parsed
// side by side: a segment's matches reach back into the window before it
// but never past its end. The items of all segments, in order, then go to
// one BlockCoder.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "codec/block_writer.h"
#include "codec/cost_model.h"
#include "codec/encoder.h"
#include "codec/match_finder.h"

namespace lzh {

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

MethodParams paramsFor(EncodeMethod m);

// Items per block, before the block is split further.
constexpr size_t kBlockItems = kMaxBlockSymbols;
// The parser's costs follow the statistics of this many items at a time: a
// quarter block, as the data changes faster than whole blocks show.
constexpr size_t kCostUpdateItems = kBlockItems / 4;

class SegmentParser {
 public:
  explicit SegmentParser(const MethodParams& params);

  // Parses buf[start, end) into items, which it empties first. Matches may
  // reach back to buf[start - window]; those bytes must be there when start
  // is at least the window size. buf must hold 16 readable bytes past end,
  // the same bytes however the input was read (the data that follows, or
  // zeros at its end).
  void parse(const uint8_t* buf, int32_t start, int32_t end, std::vector<uint32_t>& items);

 private:
  template <class Finder>
  void parse(Finder& finder, const uint8_t* buf, int32_t start, int32_t end, std::vector<uint32_t>& items);
  template <class Finder>
  void parseRange(Finder& finder, const uint8_t* buf, int32_t pos, int32_t end, std::vector<uint32_t>& items);
  // A short match must cost less than the literals it replaces. The bytes
  // past a match of 3 or 4 are there to read (the parse's look-ahead) and
  // counted only when inside it, which saves a branch per byte.
  bool worthIt(const uint8_t* at, const Match& m) const {
    if (m.length > 5) return true;
    int literals = costs_.literal(at[0]) + costs_.literal(at[1]) + costs_.literal(at[2]);
    literals += m.length > 3 ? costs_.literal(at[3]) : 0;
    literals += m.length > 4 ? costs_.literal(at[4]) : 0;
    return costs_.match(m.length, m.distance) < literals;
  }
  void addLiteral(std::vector<uint32_t>& items, uint8_t b) {
    items.push_back(literalItem(b));
    ++stats_.cfreq[b];
    if (++sinceUpdate_ == kCostUpdateItems) updateCosts();
  }
  void addMatch(std::vector<uint32_t>& items, const Match& m) {
    const uint32_t item = matchItem(m.length, m.distance);
    items.push_back(item);
    ++stats_.cfreq[itemSymbol(item)];
    ++stats_.pfreq[itemSlotPlusOne(item) - 1];
    if (++sinceUpdate_ == kCostUpdateItems) updateCosts();
  }
  void updateCosts();

  MethodParams params_;
  std::variant<MatchFinder<15>, MatchFinder<16>> finder_;
  bool dirty_ = false;  // the finder may hold positions of an earlier segment
  CostModel costs_;
  BlockStats stats_;     // of the items since the costs were last updated
  size_t sinceUpdate_ = 0;
  uint32_t literalRun_ = 0;  // literals since the last match; many mean data that does not compress
};

}  // namespace lzh
