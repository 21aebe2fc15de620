#include "codec/scratch.h"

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
