// Length-limited canonical Huffman codes for the block tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzh {

constexpr int kMaxCodeLength = 16;

// Gives every symbol with a non-zero frequency a code length of 1..maxLength
// such that the code is complete (the Kraft sum is exactly 1), and every
// other symbol length 0. With fewer than two used symbols no code exists:
// all lengths are 0 and the caller sends the table in its one-symbol form.
// Returns the number of used symbols. Ties are broken by symbol value, so
// the result depends only on the frequencies. n <= 512.
int buildCodeLengths(const uint32_t* freq, size_t n, uint8_t* lengths, int maxLength = kMaxCodeLength);

// Canonical codes for the given lengths: shorter codes first, and within a
// length in symbol order, counting up from 0 (the order decoders expect).
void buildCanonicalCodes(const uint8_t* lengths, size_t n, uint16_t* codes);

}  // namespace lzh
