// Working memory of a decoder that lives for one entry. A walk through many
// small entries (a test, the check of a rewrite's kept entries, an
// extraction) would allocate and free the same few blocks for each one:
// each thread keeps the last block of each kind it gave back and hands it
// out again, still in its caches, when the next entry needs no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lzh {

enum class ScratchKind : unsigned { DecoderObject, Window, InputBlock, Count };

// Returns a block of at least n bytes (its contents undefined).
void* takeScratch(ScratchKind kind, size_t n, size_t* capacity);
// Gives a block from takeScratch back (on any thread).
void giveScratch(ScratchKind kind, void* p, size_t capacity) noexcept;

struct ScratchDeleter {
  ScratchKind kind;
  size_t capacity;
  void operator()(uint8_t* p) const noexcept { giveScratch(kind, p, capacity); }
};
using ScratchBuffer = std::unique_ptr<uint8_t[], ScratchDeleter>;

inline ScratchBuffer scratchBuffer(ScratchKind kind, size_t n) {
  size_t capacity = 0;
  void* p = takeScratch(kind, n, &capacity);
  return ScratchBuffer(static_cast<uint8_t*>(p), ScratchDeleter{kind, capacity});
}

}  // namespace lzh
