// The input layout of the decode target, shared with the seed tool that
// turns real archive members into seeds:
//   byte 0      the method, an index into kDecodeMethods
//   bytes 1-3   the original size, little-endian, cut to 20 bits (1 MiB,
//               well past the largest dictionary)
//   byte 4      the OS id
//   the rest    the packed data
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kobune_fuzz {

inline constexpr std::array<std::string_view, 17> kDecodeMethods = {
    "-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lhx-",
    "-lzs-", "-lz4-", "-lz5-", "-pm0-", "-pm1-", "-pm2-", "-lhd-", "-lh8-"};

inline constexpr size_t kDecodeHeader = 5;
inline constexpr uint64_t kDecodeMaxSize = 0xFFFFF;

}  // namespace kobune_fuzz
