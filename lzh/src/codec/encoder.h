// The static-Huffman LZSS encoder for -lh5-, -lh6- and -lh7-.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/stream.h"
#include "lzh/error.h"

namespace lzh {

enum class EncodeMethod { Lh5, Lh6, Lh7 };

// The input is encoded in pieces of this size, several at a time. A piece's
// matches reach back into the window before it but not past its end, and
// the pieces, and not the threads, decide the output. -lh5-'s window is
// small enough for smaller pieces, which share the work out more evenly.
constexpr size_t encodeSegmentSize(EncodeMethod m) {
  return m == EncodeMethod::Lh5 ? size_t{1} << 18 : size_t{1} << 19;
}

struct EncodeOptions {
  EncodeMethod method = EncodeMethod::Lh5;
  // Stop early (result NotSmaller) once the packed size would reach this;
  // the caller then stores the entry with -lh0-. 0 means no limit.
  uint64_t packedLimit = 0;
  // Threads to encode with; 0 means one per processor, at most four. The
  // output does not depend on it.
  unsigned threads = 0;
};

struct EncodeResult {
  uint64_t originalSize = 0;
  uint64_t packedSize = 0;
  uint16_t crc = 0;          // CRC-16 of the original data
  bool notSmaller = false;   // stopped at packedLimit; out holds a partial stream
};

// The threads encode() uses for EncodeOptions::threads = asked: asked
// itself, at most four; for 0, one per processor this thread may run on,
// at most four.
unsigned encodeThreads(unsigned asked);

// Reads all of in, writes the compressed stream to out. Deterministic: the
// same input and options give the same bytes.
Result<EncodeResult> encode(InStream& in, OutStream& out, const EncodeOptions& options);

}  // namespace lzh
