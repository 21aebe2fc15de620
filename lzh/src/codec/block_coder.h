// Cuts the stream of items into blocks and writes them: a block for every
// kBlockItems items, each split further where its statistics change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/block_writer.h"

namespace lzh {

class BlockCoder {
 public:
  BlockCoder(const BlockFormat& format, BitWriter& out);

  // Takes items [0, n) of the stream, writing each block once it is full.
  void add(const uint32_t* items, size_t n);
  // Writes what is left as the last block. Some decoders (jlha's) lose the
  // last item of a stream that ends exactly at the end of a byte; such an
  // end is moved by writing the last block again with a table three bits
  // longer. The last block never has a one-symbol C table.
  void finish();

 private:
  void endWithTwoSymbolCode();
  void flush();
  struct PricedPlan {
    BlockPlan plan;
    uint64_t bits;
  };
  void writeSplit(size_t from, size_t n, const BlockStats& stats, int depth, const PricedPlan* whole);
  void price(PricedPlan& p, size_t n, const BlockStats& stats) const;

  BlockFormat format_;
  BitWriter& out_;
  std::vector<uint32_t> items_;
  std::vector<BlockStats> splitStats_;
  std::vector<PricedPlan> splitPlans_;  // two per depth, then the root's
  // The last block written, while it can still be written again.
  BitWriter::Mark lastMark_{};
  size_t lastFrom_ = 0, lastCount_ = 0;
  BlockStats lastStats_;
  std::vector<BlockStats> eighths_;  // of the block being written: its first k + 1 eighths
  BlockStats running_;               // of the items added to the block so far
  size_t counted_ = 0;               // eighths of a full block in eighths_
  size_t count_ = 0;
};

}  // namespace lzh
