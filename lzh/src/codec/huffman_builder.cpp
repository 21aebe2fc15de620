#include "codec/huffman_builder.h"

#include <algorithm>

namespace lzh {

namespace {

// The used symbols in order of frequency, equal frequencies in symbol order.
// A block's counts fit in 16 bits (it has at most 65,535 items): two stable
// passes of a counting sort, one per byte, order its few hundred symbols in
// a fraction of a comparison sort's time. Short lists (the T and P tables)
// and larger counts are sorted by comparison.
void sortByFrequency(const uint32_t* freq, size_t n, uint32_t* order, int m, uint32_t maxFreq) {
  if (m <= 32 || maxFreq > 0xFFFF) {
    uint64_t key[512];
    int k = 0;
    for (size_t i = 0; i < n; ++i)
      if (freq[i] != 0) key[k++] = (uint64_t{freq[i]} << 10) | i;
    if (m <= 32) {
      for (int i = 1; i < m; ++i) {
        const uint64_t v = key[i];
        int j = i;
        for (; j > 0 && key[j - 1] > v; --j) key[j] = key[j - 1];
        key[j] = v;
      }
    } else {
      std::sort(key, key + m);
    }
    for (int i = 0; i < m; ++i) order[i] = static_cast<uint32_t>(key[i] & 1023);
    return;
  }
  uint32_t low[512];
  int k = 0;
  for (size_t i = 0; i < n; ++i)
    if (freq[i] != 0) low[k++] = static_cast<uint32_t>(i);
  auto pass = [&](const uint32_t* from, uint32_t* to, unsigned shift) {
    uint32_t start[256] = {};
    for (int i = 0; i < m; ++i) ++start[(freq[from[i]] >> shift) & 0xFF];
    uint32_t sum = 0;
    for (uint32_t& c : start) {
      const uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (int i = 0; i < m; ++i) to[start[(freq[from[i]] >> shift) & 0xFF]++] = from[i];
  };
  if (maxFreq <= 0xFF) {
    pass(low, order, 0);
    return;
  }
  uint32_t mid[512];
  pass(low, mid, 0);
  pass(mid, order, 8);
}

}  // namespace

int buildCodeLengths(const uint32_t* freq, size_t n, uint8_t* lengths, int maxLength) {
  int m = 0;
  uint32_t maxFreq = 0;
  for (size_t i = 0; i < n; ++i) {
    lengths[i] = 0;
    m += freq[i] != 0;
    maxFreq = std::max(maxFreq, freq[i]);
  }
  if (m < 2) return m;
  uint32_t order[512];
  sortByFrequency(freq, n, order, m, maxFreq);

  // Two-queue Huffman construction: leaves come sorted, and internal nodes
  // are created in non-decreasing weight order, so the two lightest nodes
  // are always at the front of one of the queues. Node ids: leaves 0..m-1
  // (in sorted order), internal nodes m..2m-2; the root is the last.
  uint64_t weight[1024];
  uint16_t parent[1024];
  for (int i = 0; i < m; ++i) weight[i] = freq[order[i]];
  int leaf = 0, inner = m, next = m;
  auto take = [&]() {
    // On equal weights prefer the leaf: it keeps the tree shallower.
    if (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  while (next < 2 * m - 1) {
    int a = take();
    int b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<uint16_t>(next);
    ++next;
  }

  // Depths from the root down (a parent's id is above its children's).
  uint8_t depth[1024];
  depth[2 * m - 2] = 0;
  int count[kMaxCodeLength + 2] = {};
  for (int i = 2 * m - 3; i >= 0; --i) {
    int d = depth[parent[i]] + 1;
    depth[i] = static_cast<uint8_t>(std::min(d, 255));
    if (i < m) ++count[std::min(d, maxLength)];
  }

  // Clamping deep leaves to maxLength over-fills the code. Each step moves
  // one leaf from the deepest level to below the deepest shorter leaf,
  // which lowers the Kraft sum by one unit of 2^-maxLength.
  uint32_t kraft = 0;
  for (int d = 1; d <= maxLength; ++d) kraft += static_cast<uint32_t>(count[d]) << (maxLength - d);
  const uint32_t full = 1u << maxLength;
  while (kraft > full) {
    --count[maxLength];
    int d = maxLength - 1;
    while (count[d] == 0) --d;
    --count[d];
    count[d + 1] += 2;
    --kraft;
  }

  // The least frequent symbols get the longest codes.
  int k = 0;
  for (int d = maxLength; d >= 1; --d)
    for (int c = count[d]; c > 0; --c) lengths[order[k++]] = static_cast<uint8_t>(d);
  return m;
}

void buildCanonicalCodes(const uint8_t* lengths, size_t n, uint16_t* codes) {
  int count[kMaxCodeLength + 1] = {};
  for (size_t i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  uint32_t next[kMaxCodeLength + 2];
  uint32_t code = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    code = (code + static_cast<uint32_t>(count[len - 1])) << 1;
    next[len] = code;
  }
  for (size_t i = 0; i < n; ++i) codes[i] = lengths[i] ? static_cast<uint16_t>(next[lengths[i]]++) : 0;
}

}  // namespace lzh
