// Which methods decode, and the decoders besides -lh4-..-lh7-: stored and
// directory entries, and the legacy methods through liblhasa.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/lzh/decoder_stream_builder.h"

using namespace decoder_test;
using lzh::ErrorCode;

namespace {

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// -lzs-: a 1 flag bit and eight bits per literal.
Bytes lzsLiterals(const std::string& s) {
  StreamWriter w;
  for (unsigned char c : s) w.bit(1).put(c, 8);
  return w.finish();
}

// -lz5-: a flag byte (LSB first, 1 = literal) per eight items.
Bytes lz5Literals(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i < s.size(); i += 8) {
    size_t n = std::min<size_t>(8, s.size() - i);
    b.push_back(static_cast<uint8_t>((1u << n) - 1));
    b.insert(b.end(), s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(i + n));
  }
  return b;
}

}  // namespace

TEST(DecoderMethods, SupportedSet) {
  for (const char* m : {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lhd-", "-lhx-", "-lzs-",
                        "-lz4-", "-lz5-", "-pm0-", "-pm1-", "-pm2-"}) {
    EXPECT_TRUE(lzh::isSupportedMethod(m)) << m;
  }
  // liblhasa has no -lh2-/-lh3- decoder; -pms- is a string in PMarc's
  // self-extractor, not a method.
  for (const char* m : {"-lh2-", "-lh3-", "-lh8-", "-pms-", "-lhs-", "", "-lh5", "-lh5--", "lh5"}) {
    EXPECT_FALSE(lzh::isSupportedMethod(m)) << m;
    Decoded d = decode(m, {1, 2, 3}, 3);
    EXPECT_FALSE(d.made) << m;
  }
}

TEST(DecoderMethods, StoredAndDirectoryEntries) {
  Bytes data = bytesOf("stored bytes, copied as they are");
  for (size_t readSize : {1, 5, 4096}) {
    Decoded d = decode("-lh0-", data, data.size(), readSize);
    EXPECT_EQ(d.error, ErrorCode::Ok);
    EXPECT_EQ(d.out, data) << readSize;
  }
  struct Case {
    const char* name;
    const char* method;
    uint64_t original;
    uint64_t packed;
    size_t available;
    ErrorCode error;
    size_t produced;
  } cases[] = {
      {"packed longer than original", "-lh0-", 6, data.size(), SIZE_MAX, ErrorCode::Ok, 6},
      {"packed shorter than original", "-lh0-", 40, data.size(), SIZE_MAX, ErrorCode::CorruptData,
       data.size()},
      {"file ends early", "-lh0-", data.size(), data.size(), 10, ErrorCode::TruncatedData, 10},
      {"empty", "-lh0-", 0, 0, SIZE_MAX, ErrorCode::Ok, 0},
      {"directory", "-lhd-", 0, 0, SIZE_MAX, ErrorCode::Ok, 0},
      {"directory with a size", "-lhd-", 5, 0, SIZE_MAX, ErrorCode::CorruptData, 0},
  };
  for (const Case& c : cases) {
    Decoded d = decode(c.method, data, c.original, 4096, c.packed, c.available);
    EXPECT_EQ(d.error, c.error) << c.name;
    EXPECT_EQ(d.out.size(), c.produced) << c.name;
  }
}

TEST(DecoderMethods, LegacyMethodsThroughLiblhasa) {
  std::string s = "legacy LArc data";
  struct Case {
    const char* method;
    Bytes packed;
  } cases[] = {
      {"-lzs-", lzsLiterals(s)}, {"-lz5-", lz5Literals(s)}, {"-lz4-", bytesOf(s)}, {"-pm0-", bytesOf(s)}};
  for (const Case& c : cases) {
    for (size_t readSize : {1, 7, 4096}) {
      Decoded d = decode(c.method, c.packed, s.size(), readSize);
      EXPECT_EQ(d.error, ErrorCode::Ok) << c.method;
      EXPECT_EQ(text(d.out), s) << c.method << " " << readSize;
    }
    // Shorter original size: the output stops there.
    EXPECT_EQ(text(decode(c.method, c.packed, 6).out), s.substr(0, 6)) << c.method;
    // More claimed than the stream holds: an error, promptly.
    Decoded big = decode(c.method, c.packed, uint64_t{1} << 40);
    EXPECT_NE(big.error, ErrorCode::Ok) << c.method;
    EXPECT_LE(big.out.size(), size_t{2} << 20) << c.method;
    // The file ends before the packed size.
    Decoded cut = decode(c.method, c.packed, s.size(), 4096, c.packed.size(), c.packed.size() / 2);
    EXPECT_EQ(cut.error, ErrorCode::TruncatedData) << c.method;
  }
}

TEST(DecoderMethods, LegacyStreamOfMatchesIsCapped) {
  // -lz5- matches of 18 bytes, two bytes each: a few bytes that claim a
  // terabyte produce what they hold, then an error.
  Bytes packed;
  for (int i = 0; i < 4; ++i) {
    packed.push_back(0x00);  // eight matches
    for (int k = 0; k < 8; ++k) packed.insert(packed.end(), {0x00, 0x0F});
  }
  auto start = std::chrono::steady_clock::now();
  Decoded d = decode("-lz5-", packed, uint64_t{1} << 40);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  EXPECT_NE(d.error, ErrorCode::Ok);
  EXPECT_LE(d.out.size(), size_t{2} << 20);
}
