// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR),
// the checksum of LZH data and of level 2/3 headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzh {

uint16_t crc16Update(uint16_t crc, const void* data, size_t n);
inline uint16_t crc16(const void* data, size_t n) { return crc16Update(0, data, n); }

}  // namespace lzh
