#include "archive/kept_data_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "archive/entry_data.h"
#include "archive/read_window.h"
#include "format/path_rules.h"
#include "io/processors.h"
#include "io/stream.h"

namespace lzh {
namespace {

constexpr unsigned kMaxThreads = 8;

}  // namespace

KeptDataCheck::KeptDataCheck(const OldEntries& entries, int fd, std::string archive, unsigned threads)
    : entries_(entries), fd_(fd), archive_(std::move(archive)) {
  const unsigned n = threads ? threads : std::min(processorsAllowed(), kMaxThreads);
  try {
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // The threads there are share the work; with none, finish() does it.
  }
}

KeptDataCheck::~KeptDataCheck() {
  stop();
  for (std::thread& t : threads_) t.join();
}

void KeptDataCheck::added() {
  // Taken and let go, so that a thread that has just found too few entries
  // is waiting by now and hears of these.
  { std::lock_guard lock(mutex_); }
  more_.notify_all();
}

void KeptDataCheck::walkEnded() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  more_.notify_all();
}

void KeptDataCheck::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  more_.notify_all();
}

void KeptDataCheck::keepOnly(const RewritePlan& plan) {
  // Called once the walk has ended: the list no longer grows.
  kept_.assign(entries_.size(), 0);
  for (const PlanStep& s : plan.steps)
    if (s.kind == PlanStep::Kind::Keep && s.entry < kept_.size()) kept_[s.entry] = 1;
  planned_.store(true, std::memory_order_release);
}

KeptDataCheck::Outcome KeptDataCheck::finish(const RewritePlan& plan) {
  if (threads_.empty()) {
    walkEnded();
    work();
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  Outcome out;
  out.outOfMemory = outOfMemory_;
  std::sort(damaged_.begin(), damaged_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // In the plan's order, which keeps an entry at most once.
  for (const PlanStep& s : plan.steps) {
    if (s.kind != PlanStep::Kind::Keep) continue;
    auto it = std::lower_bound(damaged_.begin(), damaged_.end(), s.entry,
                               [](const auto& d, size_t e) { return d.first < e; });
    if (it == damaged_.end() || it->first != s.entry) continue;
    Error err = it->second;
    err.archive = archive_;
    err.entry = printableName(entries_.name(s.entry));
    out.notes.push_back("note: " + err.message() + "; the entry was copied unchanged, damage included\n");
  }
  damaged_.clear();
  return out;
}

bool KeptDataCheck::waitFor(size_t first) {
  // The whole batch, or what the walk ends with: a batch taken in part
  // would leave the rest of it to no one.
  if (entries_.size() >= first + kBatch) return !stop_;
  std::unique_lock lock(mutex_);
  more_.wait(lock, [&] { return stop_ || ended_ || entries_.size() >= first + kBatch; });
  return !stop_ && entries_.size() > first;
}

void KeptDataCheck::work() {
  try {
    // The entries of a batch lie one after the other: most of them come
    // out of the window of the one before.
    const int fd = fd_;
    ReadWindow window([fd](uint64_t off, void* buf, size_t n) { return preadFully(fd, off, buf, n); });
    const EntryDataSource data{[&window](uint64_t off, void* buf, size_t n) { return window.read(off, buf, n); }};
    DiscardStream sink;
    Entry e;  // reused: one entry's fields at a time
    for (;;) {
      const size_t first = next_.fetch_add(kBatch);
      if (!waitFor(first)) return;
      const size_t last = std::min(entries_.size(), first + kBatch);
      for (size_t i = first; i < last; ++i) {
        if (stop_) return;
        if (planned_.load(std::memory_order_acquire) && !kept_[i]) continue;
        const OldEntry& o = entries_[i];
        if (o.isDirectory || o.isSymlink) continue;
        entries_.asEntry(i, e);
        Status s = streamEntryData(data, e, sink);
        // A read that failed says nothing about the entry's data; the copy
        // itself reports a file it cannot read.
        if (s || s.error().code == ErrorCode::Io) continue;
        std::lock_guard lock(found_);
        damaged_.emplace_back(i, s.error());
      }
    }
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;  // the check only adds notes; the rewrite goes on
  }
}

}  // namespace lzh
