#include <gtest/gtest.h>

#include <string>

#include "format/crc16.h"

TEST(Crc16, KnownValues) {
  struct Case { std::string data; uint16_t crc; } cases[] = {
      {"", 0x0000}, {"123456789", 0xBB3D}, {"ABABABABAB", 0x1DAF}, {std::string(1000, '\0'), 0x0000}};
  for (const auto& c : cases) EXPECT_EQ(lzh::crc16(c.data.data(), c.data.size()), c.crc) << c.data.size();
}

TEST(Crc16, SplitUpdatesAgreeWithOneCall) {
  std::string s;
  for (int i = 0; i < 1000; ++i) s += static_cast<char>(i * 7 + 3);
  uint16_t whole = lzh::crc16(s.data(), s.size());
  for (size_t cut : {1u, 7u, 8u, 9u, 500u, 999u}) {
    uint16_t c = lzh::crc16Update(lzh::crc16(s.data(), cut), s.data() + cut, s.size() - cut);
    EXPECT_EQ(c, whole) << cut;
  }
}

// Bit by bit, the definition itself: an independent control for the fast
// paths (tables, carry-less folding in 128-bit and, where the processor has
// it, 256-bit registers), at every length and alignment around
// their block sizes.
TEST(Crc16, FastPathsAgreeWithTheBitwiseDefinition) {
  auto bitwise = [](uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
  };
  std::string buf(5000, '\0');
  uint32_t x = 99;
  for (char& c : buf) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  const auto* p = reinterpret_cast<const uint8_t*>(buf.data());
  for (size_t off = 0; off < 17; ++off) {
    for (size_t n = 0; n < 700; ++n) {
      uint16_t start = static_cast<uint16_t>(n * 40503u);
      ASSERT_EQ(lzh::crc16Update(start, p + off, n), bitwise(start, p + off, n)) << off << " " << n;
    }
  }
  EXPECT_EQ(lzh::crc16(p, 4999), bitwise(0, p, 4999));
}
