// The match finder against a search of every earlier position.
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "codec/match_finder.h"
#include "tests/lzh/encoder_support.h"

using namespace encoder_test;

namespace {

// The longest match at pos within maxDistance, found by trying every earlier
// position that starts with the same three bytes.
unsigned longestMatch(const Bytes& d, const std::vector<int32_t>& sameStart, int32_t pos, int32_t maxDistance,
                      unsigned maxLength) {
  unsigned best = 0;
  for (int32_t c : sameStart) {
    if (pos - c > maxDistance) continue;
    unsigned len = 0;
    while (len < maxLength && d[c + len] == d[pos + len]) ++len;
    best = std::max(best, len);
  }
  return best;
}

}  // namespace

// Random data, which has almost no matches of its own, with copies planted
// at distances up to the window's edge and just past it, some short enough
// to be found only through the 3- and 4-byte tables. With unlimited depth the
// finder must find the longest match at every position (a 3-byte one may be
// missed when another string's bytes took its head), report only genuine
// matches within the window, and none where the window holds none.
TEST(MatchFinder, FindsTheLongestMatchInTheWindowAndNothingBeyondIt) {
  for (unsigned windowBits : {13u, 15u, 16u}) {
    SCOPED_TRACE("window bits " + std::to_string(windowBits));
    const int32_t window = int32_t{1} << windowBits;
    const int32_t maxDistance = window - 1;
    Bytes d = randomBytes(static_cast<size_t>(3 * window + 100'000), windowBits);
    const int32_t n = static_cast<int32_t>(d.size());
    const int32_t distances[] = {1, 2, 3, 7, 100, maxDistance - 1, maxDistance, maxDistance + 1, window + 50};
    const unsigned lengths[] = {3, 4, 5, 7, 8, 9, 20, 300};
    int32_t at = window + 17;
    for (int32_t dist : distances) {
      for (unsigned len : lengths) {
        if (at + static_cast<int32_t>(len) >= n) break;
        for (unsigned i = 0; i < len; ++i) d[at + i] = d[at - dist + i];
        at += static_cast<int32_t>(len) + 997;
      }
    }
    d.resize(d.size() + 16, 0);  // the finder reads past the last position

    lzh::MatchFinder<16> wide(windowBits);
    lzh::MatchFinder<15> narrow(windowBits);
    std::unordered_map<uint32_t, std::vector<int32_t>> byStart;
    int found4 = 0;
    for (int32_t pos = 0; pos < n; ++pos) {
      const unsigned maxLength = static_cast<unsigned>(std::min<int32_t>(256, n - pos));
      const uint32_t key = d[pos] | d[pos + 1] << 8 | d[pos + 2] << 16;
      std::vector<int32_t>& same = byStart[key];
      const unsigned want = maxLength >= 3 ? longestMatch(d, same, pos, maxDistance, maxLength) : 0;
      same.push_back(pos);
      const lzh::Match m = wide.findAndInsert(d.data(), pos, maxLength, 0, 256, 1u << 20, 1u << 20, false);
      const lzh::Match n = narrow.findAndInsert(d.data(), pos, maxLength, 0, 256, 1u << 20, 1u << 20, false);
      ASSERT_EQ(n.length, m.length) << pos;
      if (m.length > 0) {
        ASSERT_GE(m.length, 3u) << pos;
        ASSERT_TRUE(m.distance >= 1 && static_cast<int32_t>(m.distance) <= maxDistance) << pos;
        ASSERT_TRUE(std::equal(d.begin() + pos, d.begin() + pos + m.length, d.begin() + pos - m.distance)) << pos;
      }
      if (want >= 4) {
        ASSERT_EQ(m.length, want) << pos;
        ++found4;
      } else {
        ASSERT_LE(m.length, want) << pos;
      }
    }
    // At least one position of each planted copy of 4 bytes or more within
    // the window.
    EXPECT_GE(found4, 7 * 7);
  }
}
