// The parser's look ahead: a longer match one or two bytes later is taken
// in place of the match in hand.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "codec/segment_parser.h"
#include "tests/lzh/encoder_support.h"

using namespace encoder_test;

namespace {

// The item that starts at each position of the input.
std::map<int32_t, uint32_t> itemsByPosition(const std::vector<uint32_t>& items) {
  std::map<int32_t, uint32_t> at;
  int32_t pos = 0;
  for (uint32_t item : items) {
    at[pos] = item;
    const uint32_t sym = lzh::itemSymbol(item);
    pos += sym < 256 ? 1 : static_cast<int32_t>(sym - 256 + lzh::kMinMatch);
  }
  return at;
}

constexpr int32_t kAt = 9000;       // where the match in hand starts
constexpr int32_t kFar = 8000;      // its distance: a costly position code
constexpr int32_t kNear = 16;       // the distance of the longer match
constexpr int32_t kLater = 12'000;  // where the byte after the match in hand is copied from

}  // namespace

// Random data with a match of m bytes at kAt, from far back, and a match of
// m + 1 bytes (the shortest that is longer) one byte later, from near by. The
// parser must send the byte at kAt as a literal and take the longer match.
// Skip is 2 for the look two bytes ahead (-lh6- only): then nothing longer
// starts one byte later, the longer match (m + 3 bytes) starts two bytes
// later, and the byte it leaves out is copied later on, from there alone, to
// show that it was recorded although no search started at it. A copy a
// little before kAt ends the run of literals, which in random data would
// have put the parser in its cheap search.
TEST(SegmentParser, TakesTheLongerMatchThatStartsOneOrTwoBytesLater) {
  struct Case {
    lzh::EncodeMethod method;
    int skip;
    unsigned m;
  };
  const Case cases[] = {
      {lzh::EncodeMethod::Lh5, 1, 3}, {lzh::EncodeMethod::Lh5, 1, 4}, {lzh::EncodeMethod::Lh5, 1, 7},
      {lzh::EncodeMethod::Lh5, 1, 8}, {lzh::EncodeMethod::Lh5, 1, 9}, {lzh::EncodeMethod::Lh6, 1, 5},
      {lzh::EncodeMethod::Lh7, 1, 6}, {lzh::EncodeMethod::Lh7, 1, 12}, {lzh::EncodeMethod::Lh6, 2, 3},
      {lzh::EncodeMethod::Lh6, 2, 4},  {lzh::EncodeMethod::Lh6, 2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("method " + std::to_string(static_cast<int>(c.method)) + " skip " + std::to_string(c.skip) +
                 " m " + std::to_string(c.m));
    const int32_t m = static_cast<int32_t>(c.m);
    const int32_t longer = m + (c.skip == 1 ? 1 : 3);
    Bytes d = randomBytes(16'000, 40 + c.m);
    const int32_t start = kAt + c.skip;  // the longer match
    for (int32_t i = 0; i < 20; ++i) d[kAt - 100 + i] = d[2000 + i];
    // The match in hand: m bytes from kFar back, the byte after them differs.
    for (int32_t i = 0; i < m; ++i) d[kAt - kFar + i] = d[kAt + i];
    d[kAt - kFar + m] = static_cast<uint8_t>(d[kAt + m] + 1);
    // The longer match: from kNear back, neither the byte before it nor the
    // one after it the same.
    for (int32_t i = 0; i < longer; ++i) d[start - kNear + i] = d[start + i];
    d[start - kNear - 1] = static_cast<uint8_t>(d[start - 1] + 1);
    d[start - kNear + longer] = static_cast<uint8_t>(d[start + longer] + 1);
    if (c.skip == 2) {
      for (int32_t i = 0; i < 40; ++i) d[kLater + i] = d[kAt + 1 + i];
      d[kLater - 1] = static_cast<uint8_t>(d[kAt] + 1);
      d[kLater + 40] = static_cast<uint8_t>(d[kAt + 41] + 1);
    }
    const int32_t n = static_cast<int32_t>(d.size());
    d.resize(d.size() + 16, 0);

    lzh::SegmentParser parser(lzh::paramsFor(c.method));
    std::vector<uint32_t> items;
    parser.parse(d.data(), 0, n, items);
    const auto at = itemsByPosition(items);
    for (int32_t p = kAt; p < start; ++p) {
      ASSERT_TRUE(at.count(p)) << p;
      EXPECT_EQ(at.at(p), lzh::literalItem(d[p])) << p;
    }
    ASSERT_TRUE(at.count(start));
    EXPECT_EQ(at.at(start), lzh::matchItem(static_cast<unsigned>(longer), kNear));
    if (c.skip == 2) {
      ASSERT_TRUE(at.count(kLater));
      EXPECT_EQ(at.at(kLater), lzh::matchItem(40, kLater - kAt - 1));
    }
  }
}
