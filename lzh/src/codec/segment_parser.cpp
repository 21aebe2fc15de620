#include "codec/segment_parser.h"

#include <algorithm>

namespace lzh {
namespace {

constexpr unsigned kLazy2Margin = 2;  // two bytes later must be this much longer
constexpr int32_t kWarmUpParse = 8192;  // bytes before a segment parsed for its costs

}  // namespace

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

namespace {

std::variant<MatchFinder<15>, MatchFinder<16>> finderFor(unsigned windowBits) {
  if (chainBitsFor(windowBits) == 15) return MatchFinder<15>(windowBits);
  return MatchFinder<16>(windowBits);
}

}  // namespace

SegmentParser::SegmentParser(const MethodParams& params)
    : params_(params), finder_(finderFor(params.windowBits)), costs_(params.format.np) {}

void SegmentParser::parse(const uint8_t* buf, int32_t start, int32_t end, std::vector<uint32_t>& items) {
  std::visit([&](auto& finder) { parse(finder, buf, start, end, items); }, finder_);
}

template <class Finder>
void SegmentParser::parse(Finder& finder, const uint8_t* buf, int32_t start, int32_t end,
                          std::vector<uint32_t>& items) {
  // A parse that did not end (an exception) leaves positions nobody
  // forgot.
  if (dirty_) finder.clear();
  dirty_ = true;
  costs_ = CostModel(params_.format.np);
  stats_.clear();
  sinceUpdate_ = 0;
  literalRun_ = 0;
  // The window before the segment goes into the finder, and the parse of
  // its last kWarmUpParse bytes gives the parser the costs a continuous
  // stream would have had by now; its items are dropped. The rest of a
  // longer window is only recorded: parsing all of -lh7-'s 64 KiB before
  // every 512 KiB segment parsed an eighth more than the input, to save
  // about 0.05 % of the size.
  const int32_t window = int32_t{1} << params_.windowBits;
  items.clear();
  const int32_t first = std::max(0, start - window);
  if (start > 0) {
    const int32_t parsedFrom = std::max(first, start - kWarmUpParse);
    for (int32_t p = first; p < parsedFrom; ++p) finder.insert(buf, p);
    parseRange(finder, buf, parsedFrom, start, items);
    if (sinceUpdate_ > 0) updateCosts();
    items.clear();
  }
  parseRange(finder, buf, start, end, items);
  finder.forget(buf, first, end);
  dirty_ = false;
}

// Parses buf[pos, end) with lazy evaluation.
template <class Finder>
void SegmentParser::parseRange(Finder& finder, const uint8_t* buf, int32_t pos, int32_t end,
                               std::vector<uint32_t>& items) {
  const MethodParams& mp = params_;
  int32_t inserted = pos;  // every position below this is in the finder
  auto find = [&](int32_t at, unsigned minLength, bool ahead) {
    unsigned maxLen = static_cast<unsigned>(std::min<int32_t>(kMaxMatch, end - at));
    inserted = at + 1;
    return finder.findAndInsert(buf, at, maxLen, minLength, mp.niceLength, ahead ? mp.lazyDepth : mp.depth,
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
  while (pos < end) {
    Match m = find(pos, 0, false);
    if (m.length < kMinMatch || !worthIt(buf + pos, m)) {
      addLiteral(items, buf[pos++]);
      ++literalRun_;
      continue;
    }
    literalRun_ = 0;
    // Look one and two bytes ahead for a match that saves more, where the
    // finder says there may be a longer one.
    while (m.length < mp.lazyLength) {
      if (pos + 1 >= end) break;
      Match next;
      if (finder.mayBeLonger(buf, pos + 1, m.length)) {
        next = find(pos + 1, m.length, true);
        if (next.length > m.length && better(next, m, pos, 1)) {
          addLiteral(items, buf[pos++]);
          m = next;
          continue;
        }
      }
      if (m.length >= mp.lazy2Length || pos + 2 >= end) break;
      if (inserted == pos + 1) finder.insert(buf, inserted++);
      if (!finder.mayBeLonger(buf, pos + 2, m.length + kLazy2Margin)) break;
      next = find(pos + 2, m.length + kLazy2Margin, true);
      if (next.length > m.length + kLazy2Margin && better(next, m, pos, 2)) {
        addLiteral(items, buf[pos++]);
        addLiteral(items, buf[pos++]);
        m = next;
        continue;
      }
      break;
    }
    addMatch(items, m);
    const int32_t stopAt = pos + static_cast<int32_t>(m.length);
    for (int32_t p = inserted; p < stopAt; ++p) finder.insert(buf, p);
    pos = stopAt;
  }
}

// Every kCostUpdateItems items, the costs follow the statistics.
void SegmentParser::updateCosts() {
  costs_.update(stats_);
  stats_.clear();
  sinceUpdate_ = 0;
}

}  // namespace lzh
