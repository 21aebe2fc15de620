#include "archive/kept_data_check.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "archive/entry_data.h"
#include "format/path_rules.h"
#include "io/stream.h"

namespace lzh {
namespace {

// Plan steps a thread takes at a time: enough that taking them costs
// nothing beside decoding them, few enough that the threads end together.
constexpr size_t kBatch = 128;
constexpr unsigned kMaxThreads = 8;

unsigned processorsAllowed() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

class CrcOnly final : public OutStream {
 public:
  bool write(const void*, size_t) override { return true; }
};

// The old archive's bytes for one thread, read a window at a time: the
// entries of a batch lie one after the other, so most of them cost a copy
// from the window rather than a read of their own.
class Window {
 public:
  explicit Window(int fd) : fd_(fd) {}
  long read(uint64_t off, void* out, size_t n) {
    if (n > kSize / 2) return pread(off, out, n);
    if (off < start_ || off - start_ + n > have_) {
      if (buf_.empty()) buf_.resize(kSize);
      long r = pread(off, buf_.data(), kSize);
      if (r < 0) return r;
      start_ = off;
      have_ = static_cast<size_t>(r);
    }
    const size_t from = static_cast<size_t>(off - start_);
    const size_t k = std::min(n, have_ - std::min(from, have_));
    std::memcpy(out, buf_.data() + from, k);
    return static_cast<long>(k);
  }

 private:
  static constexpr size_t kSize = 256 * 1024;
  long pread(uint64_t off, void* out, size_t n) const {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, static_cast<char*>(out) + done, n - done, static_cast<off_t>(off + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
  }
  int fd_;
  std::vector<uint8_t> buf_;
  uint64_t start_ = 0;
  size_t have_ = 0;
};

}  // namespace

KeptDataCheck::KeptDataCheck(const RewriteSource& source, const RewritePlan& plan, unsigned threads)
    : source_(source), plan_(plan) {
  if (!source.exists()) return;
  size_t kept = 0;
  for (const PlanStep& s : plan.steps) kept += s.kind == PlanStep::Kind::Keep;
  if (kept == 0) return;
  unsigned n = threads ? threads : std::min(processorsAllowed(), kMaxThreads);
  n = static_cast<unsigned>(std::min<size_t>(n, (kept + kBatch - 1) / kBatch));
  try {
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // The threads there are share the work; with none, finish() does it.
  }
}

KeptDataCheck::~KeptDataCheck() {
  stop_ = true;
  for (std::thread& t : threads_) t.join();
}

KeptDataCheck::Outcome KeptDataCheck::finish() {
  if (threads_.empty()) work();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  Outcome out;
  out.outOfMemory = outOfMemory_;
  std::sort(damaged_.begin(), damaged_.end());
  out.notes.reserve(damaged_.size());
  for (auto& d : damaged_) out.notes.push_back(std::move(d.second));
  damaged_.clear();
  return out;
}

void KeptDataCheck::work() {
  try {
    if (!source_.exists()) return;
    const OldEntries& old = source_.entries();
    Window window(source_.fd());
    const EntryDataSource data{[&window](uint64_t off, void* buf, size_t n) { return window.read(off, buf, n); }};
    CrcOnly sink;
    Entry e;  // reused: one entry's fields at a time
    const size_t steps = plan_.steps.size();
    for (;;) {
      const size_t first = next_.fetch_add(kBatch);
      if (first >= steps) return;
      const size_t last = std::min(steps, first + kBatch);
      for (size_t i = first; i < last; ++i) {
        if (stop_) return;
        const PlanStep& step = plan_.steps[i];
        if (step.kind != PlanStep::Kind::Keep) continue;
        const OldEntry& o = old[step.entry];
        if (o.isDirectory || o.isSymlink) continue;
        old.asEntry(step.entry, e);
        Status s = streamEntryData(data, e, sink);
        // A read that failed says nothing about the entry's data; the copy
        // itself reports a file it cannot read.
        if (s || s.error().code == ErrorCode::Io) continue;
        Error err = s.error();
        err.archive = source_.path();
        err.entry = printableName(old.name(step.entry));
        std::string note = "note: " + err.message() + "; the entry was copied unchanged, damage included\n";
        std::lock_guard lock(found_);
        damaged_.emplace_back(i, std::move(note));
      }
    }
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;  // the check only adds notes; the rewrite goes on
  }
}

}  // namespace lzh
