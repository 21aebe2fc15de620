// Determinism, the packed-size limit, I/O errors, the Huffman builder's
// length limit, and the block coder's counts.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "codec/block_coder.h"
#include "codec/huffman_builder.h"
#include "codec/segment_parser.h"
#include "codec/int_log2.h"
#include "io/work_ring.h"
#include "tests/lzh/encoder_support.h"

using namespace encoder_test;

TEST(EncoderBehaviour, SameInputGivesSameBytesWhateverTheReadSizes) {
  Bytes data = textLike(1'300'000, 21);
  Bytes tail = randomBytes(50'000, 22);
  data.insert(data.end(), tail.begin(), tail.end());
  for (const auto& m : kMethods) {
    Encoded first = encodeBytes(data, m.method);
    for (size_t chunk : {size_t{1} << 30, size_t{4093}, size_t{1}}) {
      if (chunk == 1 && m.method != lzh::EncodeMethod::Lh5) continue;  // slow; one method is enough
      Encoded again = encodeBytes(data, m.method, 0, chunk);
      EXPECT_TRUE(again.packed == first.packed) << m.name << " chunk " << chunk;
    }
  }
}

// The input is encoded in segments, several at a time. Lengths around the
// segment edges (the last segment empty, one byte, shorter than the bytes
// hashing looks ahead) decode, and the number of threads never changes the
// bytes.
TEST(EncoderBehaviour, SegmentEdgesDecodeAndThreadsDoNotChangeTheBytes) {
  for (const auto& m : kMethods) {
    const size_t s = lzh::encodeSegmentSize(m.method);
    Bytes data = textLike(2 * s + 100, 26);
    // A repeat that crosses the first edge, so that matches there are tempting.
    std::copy(data.begin(), data.begin() + 5000, data.begin() + static_cast<long>(s) - 2500);
    for (size_t n : {s - 1, s, s + 1, s + 15, s + 16, s + 17, 2 * s + 100}) {
      Bytes input(data.begin(), data.begin() + static_cast<long>(n));
      SCOPED_TRACE(std::string(m.name) + " " + std::to_string(n));
      Encoded one = encodeBytes(input, m.method, 0, SIZE_MAX, 1);
      ASSERT_TRUE(one.ok);
      Bytes back;
      ASSERT_TRUE(decodeWithLhasa(m.name, one.packed, n, &back));
      EXPECT_TRUE(back == input);
      for (unsigned threads : {2u, 3u, 4u}) {
        Encoded many = encodeBytes(input, m.method, 0, 4093, threads);
        EXPECT_TRUE(many.packed == one.packed) << threads << " threads";
      }
    }
  }
}

// A segment starts with the whole window before it in the match finder, not
// only the part its warm-up parses: random data, whose only match is a copy,
// right at a segment's start, of bytes from near the far end of the window.
TEST(EncoderBehaviour, ASegmentFindsMatchesInTheWholeWindowBeforeIt) {
  const size_t windows[] = {size_t{1} << 13, size_t{1} << 15, size_t{1} << 16};
  size_t i = 0;
  for (const auto& m : kMethods) {
    SCOPED_TRACE(m.name);
    const size_t s = lzh::encodeSegmentSize(m.method);
    const size_t distance = windows[i++] - 1000, length = 4000;
    const Bytes plain = randomBytes(s + 6000, 41);
    Bytes repeated = plain;
    std::copy(plain.begin() + static_cast<long>(s - distance),
              plain.begin() + static_cast<long>(s - distance + length), repeated.begin() + static_cast<long>(s));
    Encoded without = encodeBytes(plain, m.method, 0, SIZE_MAX, 1);
    Encoded with = encodeBytes(repeated, m.method, 0, SIZE_MAX, 1);
    ASSERT_TRUE(without.ok && with.ok);
    EXPECT_LT(with.packed.size() + 3000, without.packed.size());
    Bytes back;
    ASSERT_TRUE(decodeWithLhasa(m.name, with.packed, repeated.size(), &back));
    EXPECT_TRUE(back == repeated);
  }
}

// Where the system gives fewer threads than asked for, or none, the
// threads there are (or the calling thread alone) make the same bytes.
TEST(EncoderBehaviour, ThreadsRefusedDoNotChangeTheBytes) {
  for (const auto& m : kMethods) {
    SCOPED_TRACE(m.name);
    Bytes input = textLike(4 * lzh::encodeSegmentSize(m.method) + 77, 31);
    Encoded one = encodeBytes(input, m.method, 0, SIZE_MAX, 1);
    ASSERT_TRUE(one.ok);
    for (int toBeHad : {0, 1, 2}) {
      lzh::ring_testing::limitThreads(toBeHad);
      Encoded refused = encodeBytes(input, m.method, 0, SIZE_MAX, 4);
      lzh::ring_testing::limitThreads(-1);
      ASSERT_TRUE(refused.ok);
      EXPECT_TRUE(refused.packed == one.packed) << toBeHad << " threads to be had";
    }
  }
}

TEST(EncoderBehaviour, PackedLimitStopsEarly) {
  Bytes random = randomBytes(400'000, 23);
  Bytes text = textLike(400'000, 24);
  for (const auto& m : kMethods) {
    SCOPED_TRACE(m.name);
    // Incompressible data cannot get below its size: the encoder gives up,
    // and does not go on to the end to find that out.
    Encoded r = encodeBytes(random, m.method, random.size());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.result.notSmaller);
    EXPECT_EQ(r.result.originalSize, random.size());
    Encoded tight = encodeBytes(random, m.method, 1000);
    ASSERT_TRUE(tight.ok);
    EXPECT_TRUE(tight.result.notSmaller);
    EXPECT_LT(tight.packed.size(), random.size() / 2);

    // Text fits well below its size; a limit it reaches exactly counts as
    // not smaller.
    Encoded t = encodeBytes(text, m.method, text.size());
    ASSERT_TRUE(t.ok);
    EXPECT_FALSE(t.result.notSmaller);
    Encoded exact = encodeBytes(text, m.method, t.result.packedSize);
    EXPECT_TRUE(exact.result.notSmaller);
    Encoded above = encodeBytes(text, m.method, t.result.packedSize + 1);
    EXPECT_FALSE(above.result.notSmaller);
    EXPECT_TRUE(above.packed == t.packed);
  }
  // Tiny inputs do not compress: 1 byte needs at least 5 packed bytes.
  Encoded one = encodeBytes(Bytes{'x'}, lzh::EncodeMethod::Lh5, 1);
  EXPECT_TRUE(one.result.notSmaller);
}

TEST(EncoderBehaviour, ReadAndWriteFailuresAreErrors) {
  Bytes data = textLike(3'000'000, 25);
  for (size_t failAfter : {size_t{0}, size_t{100'000}, size_t{2'000'000}}) {
    MemoryIn in(data, SIZE_MAX, failAfter);
    MemoryOut out;
    auto r = lzh::encode(in, out, lzh::EncodeOptions{});
    ASSERT_FALSE(r.ok()) << failAfter;
    EXPECT_EQ(r.error().code, lzh::ErrorCode::Io);
  }
  for (size_t failAfter : {size_t{0}, size_t{10'000}}) {
    MemoryIn in(data);
    MemoryOut out(failAfter);
    auto r = lzh::encode(in, out, lzh::EncodeOptions{});
    ASSERT_FALSE(r.ok()) << failAfter;
    EXPECT_EQ(r.error().code, lzh::ErrorCode::Io);
  }
}

namespace {

// Kraft sum in units of 2^-16; a complete code sums to exactly 2^16.
uint64_t kraft(const std::vector<uint8_t>& lengths) {
  uint64_t k = 0;
  for (uint8_t l : lengths)
    if (l) k += uint64_t{1} << (16 - l);
  return k;
}

}  // namespace

TEST(HuffmanBuilder, LengthsStayWithin16AndTheCodeComplete) {
  struct Case {
    const char* name;
    std::vector<uint32_t> freq;
  };
  std::vector<uint32_t> fib(40), flat(510, 1), powers(30), mixed(510, 0), byteCounts(300), blockCounts(510);
  fib[0] = fib[1] = 1;
  for (size_t i = 2; i < fib.size(); ++i) fib[i] = fib[i - 1] + fib[i - 2];  // natural depth 39
  for (size_t i = 0; i < powers.size(); ++i) powers[i] = 1u << i;
  for (size_t i = 0; i < mixed.size(); i += 3) mixed[i] = static_cast<uint32_t>(i * i % 977 + 1);
  mixed[509] = 4'000'000;
  // Counts as a block has them (below 65,536), many of them equal.
  for (size_t i = 0; i < byteCounts.size(); ++i) byteCounts[i] = static_cast<uint32_t>(i * 13 % 200 + 1);
  for (size_t i = 0; i < blockCounts.size(); ++i) blockCounts[i] = static_cast<uint32_t>(i * 37 % 97 * 600 + 1);
  Case cases[] = {{"fibonacci", fib},
                  {"flat 510", flat},
                  {"powers of two", powers},
                  {"mixed", mixed},
                  {"one-byte counts", byteCounts},
                  {"two-byte counts", blockCounts},
                  {"two symbols", {0, 5, 0, 1}}};
  for (const auto& c : cases) {
    std::vector<uint8_t> len(c.freq.size());
    int used = lzh::buildCodeLengths(c.freq.data(), c.freq.size(), len.data());
    EXPECT_EQ(used, std::count_if(c.freq.begin(), c.freq.end(), [](uint32_t f) { return f != 0; })) << c.name;
    EXPECT_LE(*std::max_element(len.begin(), len.end()), 16) << c.name;
    EXPECT_EQ(kraft(len), uint64_t{1} << 16) << c.name;
    for (size_t i = 0; i < len.size(); ++i) EXPECT_EQ(len[i] == 0, c.freq[i] == 0) << c.name << " " << i;
    // More frequent symbols never get longer codes; of equal ones the
    // lower symbol gets the longer code, so the lengths depend on the
    // counts alone.
    for (size_t i = 0; i < len.size(); ++i) {
      for (size_t j = 0; j < len.size(); ++j) {
        if (c.freq[i] > c.freq[j] && c.freq[j] != 0) {
          EXPECT_LE(len[i], len[j]) << c.name;
        }
        if (i < j && c.freq[i] == c.freq[j] && c.freq[i] != 0) {
          EXPECT_GE(len[i], len[j]) << c.name << " " << i << " " << j;
        }
      }
    }
  }
  // Fewer than two symbols: no code; the table goes in its one-symbol form.
  uint32_t one[5] = {0, 0, 9, 0, 0};
  uint8_t len[5];
  EXPECT_EQ(lzh::buildCodeLengths(one, 5, len), 1);
  EXPECT_EQ(std::accumulate(len, len + 5, 0), 0);
}

TEST(HuffmanBuilder, CanonicalCodesInLengthThenSymbolOrder) {
  // The worked example's C table: 'A' 1 bit, 'B' and 261 2 bits.
  std::vector<uint8_t> len(262, 0);
  len['A'] = 1;
  len['B'] = 2;
  len[261] = 2;
  std::vector<uint16_t> code(len.size());
  lzh::buildCanonicalCodes(len.data(), len.size(), code.data());
  EXPECT_EQ(code['A'], 0b0);
  EXPECT_EQ(code['B'], 0b10);
  EXPECT_EQ(code[261], 0b11);
}

TEST(EncoderBehaviour, SkewedDataDecodes) {
  // Byte b appears about fib(b) times over 26 values: without the limit the
  // literal code would need more than 16 bits.
  Bytes data;
  uint64_t a = 1, b = 1;
  std::mt19937 rng(26);
  for (int v = 0; v < 26; ++v) {
    for (uint64_t k = 0; k < a; ++k) data.push_back(static_cast<uint8_t>(v * 9 + 1));
    uint64_t c = a + b;
    a = b;
    b = c;
  }
  std::shuffle(data.begin(), data.end(), rng);
  for (const auto& m : kMethods) {
    Encoded e = encodeBytes(data, m.method);
    Bytes viaLhasa, viaOurs;
    EXPECT_TRUE(decodeWithLhasa(m.name, e.packed, data.size(), &viaLhasa) && viaLhasa == data) << m.name;
    EXPECT_TRUE(decodeWithOurs(m.name, e.packed, data.size(), &viaOurs) && viaOurs == data) << m.name;
  }
}

// The encoder's own logarithm stands in for the C library's: it must agree
// with it to the last bits over the counts the encoder meets, and be exact
// where the answer is a whole number.
TEST(EncoderBehaviour, ItsLogarithmAgreesWithTheLibrarysToTheLastBits) {
  EXPECT_EQ(lzh::log2Of(0), 0.0);
  for (int e = 0; e < 64; ++e) EXPECT_EQ(lzh::log2Of(uint64_t{1} << e), e) << e;
  for (uint64_t n : {3ull, 5ull, 7ull, 1000ull, 4095ull, 4097ull, 65535ull, 181ull << 20, 0xffffffffull,
                     (1ull << 53) + 1, ~0ull}) {
    const double want = std::log2(static_cast<double>(n));
    EXPECT_NEAR(lzh::log2Of(n), want, want * 1e-15) << n;
  }
  for (uint64_t n = 1; n < 200000; n += 7) {
    const double want = std::log2(static_cast<double>(n));
    ASSERT_NEAR(lzh::log2Of(n), want, want * 1e-15 + 1e-300) << n;
  }
}

// The coder counts a block's items, and those of each eighth of it, as they
// come in: the bytes must not depend on where the calls cut the stream
// (the encoder's calls end where its segments end). Stretches of mostly
// literals and of mostly matches take both ways of counting.
TEST(BlockCoder, TheBytesDoNotDependOnHowTheItemsArrive) {
  std::vector<uint32_t> items;
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
  for (int stretch = 0; stretch < 24; ++stretch) {
    const bool fewMatches = stretch % 3 == 0;
    for (int i = 0; i < 20'000; ++i) {
      if (next() % 100 < (fewMatches ? 98u : 40u))
        items.push_back(lzh::literalItem(static_cast<uint8_t>(next() % (fewMatches ? 256 : 40))));
      else
        items.push_back(lzh::matchItem(3 + next() % 40, 1 + next() % (next() % 2 ? 8 : 8192)));
    }
  }
  const lzh::BlockFormat format{14, 4};
  auto code = [&](const std::vector<size_t>& sizes) {
    lzh::BitWriter bits;
    lzh::BlockCoder coder(format, bits);
    Bytes out;
    size_t at = 0;
    for (size_t k = 0; at < items.size(); ++k) {
      const size_t n = std::min(sizes[k % sizes.size()], items.size() - at);
      coder.add(items.data() + at, n);
      at += n;
      out.insert(out.end(), bits.data(), bits.data() + bits.size());
      bits.drained();
    }
    coder.finish();
    bits.finish();
    out.insert(out.end(), bits.data(), bits.data() + bits.size());
    return out;
  };
  const Bytes whole = code({lzh::kBlockItems});
  EXPECT_GT(whole.size(), items.size());
  EXPECT_TRUE(code({1, 2, 3, 8190, 8191, 8192, 8193, 5}) == whole);
  EXPECT_TRUE(code({lzh::kBlockItems / 8}) == whole);
  EXPECT_TRUE(code({lzh::kBlockItems - 1, 1, 2}) == whole);
}
