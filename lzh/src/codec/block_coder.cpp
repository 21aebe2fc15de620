#include "codec/block_coder.h"

#include <algorithm>

#include "codec/segment_parser.h"

namespace lzh {
namespace {

// Block splitting: cuts are tried at each eighth, down to this many items.
constexpr size_t kMinSplit = 1024;
constexpr int kMaxSplitDepth = 6;
constexpr int kCuts = 8;

}  // namespace

BlockCoder::BlockCoder(const BlockFormat& format, BitWriter& out)
    : format_(format), out_(out), eighths_(kCuts) {}

// A full block is written only once more items come, so that the last one
// is still here at finish(). The items are counted as they are copied in,
// the counts kept at each eighth of a full block for the first cut.
void BlockCoder::add(const uint32_t* items, size_t n) {
  while (n > 0) {
    if (count_ == kBlockItems) flush();
    const size_t k = std::min(n, kBlockItems - count_);
    // The buffer grows with the stream: most files are far smaller than a
    // block, and a block's worth of items costs more to clear than to code.
    if (items_.size() < count_ + k) items_.resize(std::min(kBlockItems, std::max(count_ + k, 2 * items_.size())));
    uint32_t* to = items_.data() + count_;
    for (size_t done = 0; done < k;) {
      const size_t eighthEnd = kBlockItems * (counted_ + 1) / kCuts;
      const size_t run = std::min(k - done, eighthEnd - (count_ + done));
      running_.copyAndAdd(items + done, run, to + done);
      done += run;
      if (count_ + done == eighthEnd) eighths_[counted_++] = running_;
    }
    count_ += k;
    items += k;
    n -= k;
  }
}

void BlockCoder::finish() {
  if (count_ == 0) return;
  flush();
  if (lastStats_.usedSymbols() == 1) endWithTwoSymbolCode();
  if (out_.byteAligned()) {
    out_.rewind(lastMark_);
    writeBlock(out_, items_.data() + lastFrom_, lastCount_, lastStats_, format_, true);
  }
}

// libarchive (3.6) loses the end of a stream whose last block has a C table
// of one symbol, which takes no bits (a long run of zeros ends so), unless a
// few bits of padding happen to follow. So the last item goes into a block
// of its own whose C code has a second symbol that is never used: two codes
// of one bit, complete. That costs a table, some ten bytes, once.
void BlockCoder::endWithTwoSymbolCode() {
  out_.rewind(lastMark_);
  const uint32_t last = items_[lastFrom_ + lastCount_ - 1];
  if (lastCount_ > 1) {
    lastStats_.remove(last);
    writeBlock(out_, items_.data() + lastFrom_, lastCount_ - 1, lastStats_, format_);
  }
  lastMark_ = out_.mark();
  lastFrom_ += lastCount_ - 1;
  lastCount_ = 1;
  lastStats_.clear();
  lastStats_.add(last);
  const uint32_t sym = itemSymbol(last);
  ++lastStats_.cfreq[sym + 1 < kNC ? sym + 1 : sym - 1];
  writeBlock(out_, items_.data() + lastFrom_, 1, lastStats_, format_);
}

// A full block was counted as it came in; the last, shorter one is counted
// here, in the same way.
void BlockCoder::flush() {
  if (count_ != kBlockItems) {
    size_t at = 0;
    for (int k = 0; k < kCuts; ++k) {
      BlockStats& s = eighths_[static_cast<size_t>(k)];
      if (k == 0)
        s.clear();
      else
        s = eighths_[static_cast<size_t>(k) - 1];
      const size_t cut = count_ * static_cast<size_t>(k + 1) / kCuts;
      s.addAll(items_.data() + at, cut - at);
      at = cut;
    }
  }
  writeSplit(0, count_, eighths_.back(), 0, nullptr);
  count_ = 0;
  counted_ = 0;
  running_.clear();
}

// Writes items [from, from + n) as one block, or as two halves (each split
// further in the same way) when that is smaller: the statistics of the data
// change, and a block's tables should follow them. whole is the plan of
// these items and its blockBits() when the caller has them already, else
// null; a block kept whole is written with the plan that priced it.
void BlockCoder::writeSplit(size_t from, size_t n, const BlockStats& stats, int depth, const PricedPlan* whole) {
  if (depth < kMaxSplitDepth && n >= 2 * kMinSplit) {
    if (splitStats_.empty()) {
      splitStats_.resize(3 * kMaxSplitDepth);
      splitPlans_.resize(2 * kMaxSplitDepth + 1);
    }
    // Try cutting at each eighth; keep the best cut if it beats one block.
    double bestBits = 1e300;
    size_t bestCut = 0;
    // Each depth has its own statistics and plans; the children of a node
    // use the next depth's, so these stay valid until both children are
    // written.
    BlockStats* prefix = &splitStats_[3 * static_cast<size_t>(depth)];
    BlockStats* rest = prefix + 1;
    BlockStats* bestPrefix = prefix + 2;
    prefix->clear();
    size_t at = 0;
    for (int k = 1; k < kCuts; ++k) {
      size_t cut = n * static_cast<size_t>(k) / kCuts;
      if (depth == 0) {
        prefix = &eighths_[static_cast<size_t>(k) - 1];
      } else {
        prefix->addAll(items_.data() + from + at, cut - at);
        at = cut;
      }
      for (int i = 0; i < kNC; ++i) rest->cfreq[i] = stats.cfreq[i] - prefix->cfreq[i];
      for (int i = 0; i < kMaxNP; ++i) rest->pfreq[i] = stats.pfreq[i] - prefix->pfreq[i];
      double bits = estimateBlockBits(*prefix, format_) + estimateBlockBits(*rest, format_);
      if (bits < bestBits) {
        bestBits = bits;
        bestCut = cut;
        *bestPrefix = *prefix;
      }
    }
    for (int i = 0; i < kNC; ++i) rest->cfreq[i] = stats.cfreq[i] - bestPrefix->cfreq[i];
    for (int i = 0; i < kMaxNP; ++i) rest->pfreq[i] = stats.pfreq[i] - bestPrefix->pfreq[i];
    PricedPlan* halves = &splitPlans_[2 * static_cast<size_t>(depth)];
    price(halves[0], bestCut, *bestPrefix);
    price(halves[1], n - bestCut, *rest);
    if (!whole) {
      PricedPlan& own = splitPlans_.back();  // only the root comes without a plan
      price(own, n, stats);
      whole = &own;
    }
    if (halves[0].bits + halves[1].bits < whole->bits) {
      writeSplit(from, bestCut, *bestPrefix, depth + 1, &halves[0]);
      writeSplit(from + bestCut, n - bestCut, *rest, depth + 1, &halves[1]);
      return;
    }
  }
  lastMark_ = out_.mark();
  lastFrom_ = from;
  lastCount_ = n;
  lastStats_ = stats;
  if (whole)
    writeBlock(out_, items_.data() + from, n, stats, whole->plan, format_);
  else
    writeBlock(out_, items_.data() + from, n, stats, format_);
}

void BlockCoder::price(PricedPlan& p, size_t n, const BlockStats& stats) const {
  makePlan(stats, format_, p.plan);
  p.bits = blockBits(n, stats, p.plan, format_);
}

}  // namespace lzh
