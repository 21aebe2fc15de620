// Writes small LZH archives for tests: level-0 headers, stored (-lh0-)
// members, names given as the raw bytes the archive should hold.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace level0 {

inline std::uint16_t crc16(const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

struct Member {
  std::string name;  // raw bytes, "\\" between folders
  std::string data;
};

inline void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string archive(const std::vector<Member>& members) {
  std::string out;
  for (const Member& m : members) {
    std::string h = "-lh0-";
    put32(h, static_cast<std::uint32_t>(m.data.size()));
    put32(h, static_cast<std::uint32_t>(m.data.size()));
    put32(h, 0x50210000);  // 2020-01-01 00:00
    h += '\x20';           // archive attribute
    h += '\0';             // level 0
    h += static_cast<char>(m.name.size());
    h += m.name;
    const std::uint16_t crc = crc16(m.data);
    h += static_cast<char>(crc & 0xFF);
    h += static_cast<char>(crc >> 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    out += static_cast<char>(h.size());
    out += static_cast<char>(sum & 0xFF);
    out += h;
    out += m.data;
  }
  out += '\0';
  return out;
}

inline void write(const std::string& path, const std::vector<Member>& members) {
  std::ofstream(path, std::ios::binary) << archive(members);
}

}  // namespace level0
