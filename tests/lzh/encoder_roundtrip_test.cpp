// The encoder's output decodes to its input with liblhasa and with our own
// decoder, for every method, on inputs chosen to reach each path of the
// parser and the block writer.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "format/crc16.h"
#include "tests/lzh/encoder_support.h"

using namespace encoder_test;

namespace {

struct InputCase {
  const char* name;
  std::function<Bytes()> make;
};

Bytes pattern(size_t n, const std::function<uint8_t(size_t)>& f) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = f(i);
  return b;
}

const InputCase kInputs[] = {
    {"empty", [] { return Bytes{}; }},
    {"one byte", [] { return Bytes{'x'}; }},
    {"two bytes",
     [] {
       return Bytes{0, 0};
     }},
    {"three equal bytes",
     [] {
       return Bytes{7, 7, 7};
     }},
    {"worked example", [] { return Bytes{'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B'}; }},
    {"all byte values", [] { return pattern(256, [](size_t i) { return static_cast<uint8_t>(i); }); }},
    {"all byte values, repeated",
     [] { return pattern(5000, [](size_t i) { return static_cast<uint8_t>(i * 7); }); }},
    // One symbol per block after the first: a literal and then maximal
    // matches at distance 1, in a single position slot.
    {"long run of zeros", [] { return Bytes(3'000'000, 0); }},
    {"runs of changing bytes",
     [] { return pattern(300'000, [](size_t i) { return static_cast<uint8_t>(i / 1000); }); }},
    {"incompressible", [] { return randomBytes(200'000, 1); }},
    // Random bytes give one literal per byte: blocks of exactly 65,535 and
    // 65,536 codes, and one either side of the parser's block size.
    {"65535 literals", [] { return randomBytes(65'535, 2); }},
    {"65536 literals", [] { return randomBytes(65'536, 3); }},
    {"65537 literals", [] { return randomBytes(65'537, 4); }},
    {"131072 literals", [] { return randomBytes(131'072, 5); }},
    {"text", [] { return textLike(400'000, 6); }},
    // Longer than the encoder's input buffer, with matches that reach back
    // across the point where it slides, at every window size.
    {"text past the buffer", [] { return textLike(2'700'000, 7); }},
    {"far repeats",
     [] {
       Bytes r = randomBytes(70'000, 8), b;
       for (int i = 0; i < 5; ++i) b.insert(b.end(), r.begin(), r.end());
       return b;
     }},
    {"compressible then incompressible then compressible",
     [] {
       Bytes b = textLike(100'000, 9), r = randomBytes(100'000, 10), t = textLike(100'000, 9);
       b.insert(b.end(), r.begin(), r.end());
       b.insert(b.end(), t.begin(), t.end());
       return b;
     }},
};

}  // namespace

TEST(EncoderRoundTrip, EveryMethodAndInputDecodesWithBothDecoders) {
  for (const auto& input : kInputs) {
    const Bytes data = input.make();
    for (const auto& m : kMethods) {
      SCOPED_TRACE(std::string(input.name) + " " + m.name);
      Encoded e = encodeBytes(data, m.method);
      ASSERT_TRUE(e.ok);
      EXPECT_EQ(e.result.originalSize, data.size());
      EXPECT_EQ(e.result.packedSize, e.packed.size());
      EXPECT_EQ(e.result.crc, lzh::crc16(data.data(), data.size()));
      EXPECT_FALSE(e.result.notSmaller);
      if (data.empty()) {
        EXPECT_TRUE(e.packed.empty());
        continue;
      }
      Bytes viaLhasa, viaOurs;
      uint16_t lhasaCrc = 0;
      EXPECT_TRUE(decodeWithLhasa(m.name, e.packed, data.size(), &viaLhasa, &lhasaCrc));
      EXPECT_TRUE(viaLhasa == data);
      EXPECT_EQ(lhasaCrc, e.result.crc);
      EXPECT_TRUE(decodeWithOurs(m.name, e.packed, data.size(), &viaOurs));
      EXPECT_TRUE(viaOurs == data);
    }
  }
}

TEST(EncoderRoundTrip, CompressesWhatShouldCompress) {
  struct Case {
    Bytes data;
    double maxRatio;
  } cases[] = {{Bytes(1'000'000, 'a'), 0.01}, {textLike(500'000, 11), 0.5}};
  for (const auto& c : cases) {
    for (const auto& m : kMethods) {
      Encoded e = encodeBytes(c.data, m.method);
      ASSERT_TRUE(e.ok);
      EXPECT_LT(static_cast<double>(e.packed.size()), c.maxRatio * static_cast<double>(c.data.size()))
          << m.name;
    }
  }
  // Random data costs little more than its size: literal blocks, no
  // matches that do not pay.
  Bytes r = randomBytes(300'000, 12);
  for (const auto& m : kMethods) {
    Encoded e = encodeBytes(r, m.method);
    EXPECT_LT(e.packed.size(), r.size() + r.size() / 100) << m.name;
  }
}

TEST(EncoderRoundTrip, SmallerWindowsNeverReachFurther) {
  // A repeat at 40,000 bytes is in reach of -lh7- only (-lh6- has 32 KiB,
  // -lh5- 8 KiB); the stream must still decode with each method's window.
  Bytes r = randomBytes(40'000, 13), data = r;
  data.insert(data.end(), r.begin(), r.end());
  size_t packed[3];
  for (int i = 0; i < 3; ++i) {
    Encoded e = encodeBytes(data, kMethods[i].method);
    Bytes out;
    ASSERT_TRUE(decodeWithLhasa(kMethods[i].name, e.packed, data.size(), &out)) << kMethods[i].name;
    EXPECT_TRUE(out == data);
    packed[i] = e.packed.size();
  }
  EXPECT_GT(packed[0], data.size() * 9 / 10);
  EXPECT_GT(packed[1], data.size() * 9 / 10);
  EXPECT_LT(packed[2], data.size() * 6 / 10);
}

// A decoder hands its memory to the next one on the same thread: each entry
// of a walk through many must still decode from its own bytes alone,
// whatever came before it, whatever is alive beside it, and on whichever
// thread it ends.
TEST(EncoderRoundTrip, DecodersOneAfterAnotherShareNoBytes) {
  struct Piece {
    const char* method;
    Bytes data;
    Bytes packed;
  };
  std::vector<Piece> pieces = {
      {"-lh7-", textLike(400 << 10, 1), {}}, {"-lh5-", textLike(300, 2), {}},
      {"-lh6-", Bytes{'x'}, {}},             {"-lh5-", randomBytes(70 << 10, 3), {}},
      {"-lh6-", textLike(90 << 10, 4), {}},  {"-lh5-", textLike(2000, 5), {}},
  };
  for (Piece& p : pieces) {
    const lzh::EncodeMethod m = std::string(p.method) == "-lh5-"   ? lzh::EncodeMethod::Lh5
                                : std::string(p.method) == "-lh6-" ? lzh::EncodeMethod::Lh6
                                                                   : lzh::EncodeMethod::Lh7;
    Encoded e = encodeBytes(p.data, m);
    ASSERT_TRUE(e.ok);
    p.packed = e.packed;
  }
  // Large before small, small before large, twice over.
  for (int round = 0; round < 2; ++round)
    for (const Piece& p : pieces) {
      Bytes out;
      ASSERT_TRUE(decodeWithOurs(p.method, p.packed, p.data.size(), &out)) << p.method << " " << p.data.size();
      EXPECT_TRUE(out == p.data) << p.method << " " << p.data.size();
    }

  // Cut short right after the whole of it decoded: the memory that held
  // the whole then must not complete it now.
  for (const Piece& p : pieces) {
    if (p.data.size() < 1000) continue;
    Bytes whole, cut(p.packed.begin(), p.packed.begin() + static_cast<long>(p.packed.size() / 2));
    ASSERT_TRUE(decodeWithOurs(p.method, p.packed, p.data.size(), &whole));
    Bytes out;
    MemoryIn in(cut);
    auto d = lzh::makeDecoder(p.method, in, cut.size(), p.data.size());
    out.assign(p.data.size(), 0);
    size_t total = 0;
    for (long n; total < out.size() && (n = d->read(out.data() + total, out.size() - total)) > 0;)
      total += static_cast<size_t>(n);
    EXPECT_LT(total, p.data.size()) << p.method << " " << p.data.size();
  }

  // Two alive at once, read in turns; the second ends on another thread.
  MemoryIn in0(pieces[0].packed), in4(pieces[4].packed);
  auto a = lzh::makeDecoder(pieces[0].method, in0, pieces[0].packed.size(), pieces[0].data.size());
  auto b = lzh::makeDecoder(pieces[4].method, in4, pieces[4].packed.size(), pieces[4].data.size());
  Bytes outA(pieces[0].data.size()), outB(pieces[4].data.size());
  size_t gotA = 0, gotB = 0;
  while (gotA < outA.size() || gotB < outB.size()) {
    if (gotA < outA.size()) {
      long n = a->read(outA.data() + gotA, std::min<size_t>(4096, outA.size() - gotA));
      ASSERT_GT(n, 0);
      gotA += static_cast<size_t>(n);
    }
    if (gotB < outB.size()) {
      long n = b->read(outB.data() + gotB, std::min<size_t>(1000, outB.size() - gotB));
      ASSERT_GT(n, 0);
      gotB += static_cast<size_t>(n);
    }
  }
  EXPECT_TRUE(outA == pieces[0].data);
  EXPECT_TRUE(outB == pieces[4].data);
  std::thread([&] { b.reset(); }).join();
  a.reset();
  Bytes out;
  ASSERT_TRUE(decodeWithOurs(pieces[1].method, pieces[1].packed, pieces[1].data.size(), &out));
  EXPECT_TRUE(out == pieces[1].data);
}
