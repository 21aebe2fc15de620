#include "codec/scratch.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace lzh {
namespace {

// A block kept is never larger than this, so that a thread that once
// decoded a large entry holds no more than a few hundred KiB for good.
constexpr size_t kKeepAtMost = size_t{1} << 20;

struct Kept {
  void* p = nullptr;
  size_t capacity = 0;
};

struct ThreadScratch {
  Kept kept[static_cast<unsigned>(ScratchKind::Count)];
  // Set once the thread's copy is gone (at its end): a block given back
  // later, by an object destroyed after it, is freed at once.
  bool gone = false;
  ~ThreadScratch() {
    for (Kept& k : kept) {
      ::operator delete(k.p);
      k = Kept{};
    }
    gone = true;
  }
};

thread_local ThreadScratch threadScratch;

// A window or an input block is written through from its start, page after
// page. Each page's first write is a fault of its own, about 2.5 us in a
// virtual machine (a quarter of a millisecond for a 256 KiB chunk and its
// window, 5 % of decoding a 1.6 MB entry); one call maps them all at a
// fraction of that. Only a hint: where the kernel lacks it, the pages
// fault in as before. Decoder objects are left alone: most of their
// subtables are never touched.
void prefault(ScratchKind kind, void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t kPage = 4096;
  if (kind == ScratchKind::DecoderObject || n < 16 * kPage) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(kPage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)kind, (void)p, (void)n;
#endif
}

}  // namespace

void* takeScratch(ScratchKind kind, size_t n, size_t* capacity) {
  Kept& k = threadScratch.kept[static_cast<unsigned>(kind)];
  if (!threadScratch.gone && k.p && k.capacity >= n) {
    void* p = k.p;
    *capacity = k.capacity;
    k = Kept{};
    return p;
  }
  void* p = ::operator new(n);
  *capacity = n;
  prefault(kind, p, n);
  return p;
}

void giveScratch(ScratchKind kind, void* p, size_t capacity) noexcept {
  if (!p) return;
  Kept& k = threadScratch.kept[static_cast<unsigned>(kind)];
  if (!threadScratch.gone && capacity <= kKeepAtMost && capacity > k.capacity) {
    ::operator delete(k.p);
    k = Kept{p, capacity};
    return;
  }
  ::operator delete(p);
}

}  // namespace lzh
