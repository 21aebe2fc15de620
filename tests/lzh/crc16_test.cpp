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
