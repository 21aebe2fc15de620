#include "archive/kept_data_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "archive/entry_data.h"
#include "archive/read_window.h"
#include "format/path_rules.h"
#include "io/processors.h"
#include "io/stream.h"

namespace lzh {
namespace {

constexpr size_t kRingDepth = 32;  // batches given and not yet taken back

}  // namespace

KeptDataCheck::KeptDataCheck(const OldEntries& entries, int fd, std::string archive, unsigned threads)
    : entries_(entries),
      fd_(fd),
      archive_(std::move(archive)),
      ring_(RingPolicy{kRingDepth, 1, true}, [this](size_t& first) { check(first); }) {
  ring_.start(threads ? threads : std::min(processorsAllowed(), kMaxThreads));
}

KeptDataCheck::~KeptDataCheck() { ring_.shutdown(); }

void KeptDataCheck::giveBatches(bool all) {
  const size_t have = entries_.size();
  while (!stopped_ && (have >= given_ + kBatch || (all && have > given_))) {
    // A batch taken back is done: the ring only orders the work, the
    // damage found is gathered apart.
    if (ring_.full()) {
      ring_.front();
      ring_.pop();
    }
    ring_.toFill() = given_;
    ring_.give();
    given_ += kBatch;
  }
}

void KeptDataCheck::added() { giveBatches(false); }

void KeptDataCheck::walkEnded() {
  giveBatches(true);
  ring_.finish();
}

void KeptDataCheck::stop() {
  stop_ = true;
  stopped_ = true;
  ring_.stop();
}

void KeptDataCheck::keepOnly(const RewritePlan& plan) {
  // Called once the walk has ended: the list no longer grows.
  kept_.assign(entries_.size(), 0);
  for (const PlanStep& s : plan.steps)
    if (s.kind == PlanStep::Kind::Keep && s.entry < kept_.size()) kept_[s.entry] = 1;
  planned_.store(true, std::memory_order_release);
}

std::vector<std::string> keptDamageNotes(const OldEntries& entries, const std::string& archive,
                                         const RewritePlan& plan, std::vector<std::pair<size_t, Error>> damaged) {
  std::vector<std::string> notes;
  if (damaged.empty()) return notes;
  std::stable_sort(damaged.begin(), damaged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // In the plan's order, which keeps an entry at most once.
  for (const PlanStep& s : plan.steps) {
    if (s.kind != PlanStep::Kind::Keep) continue;
    auto it = std::lower_bound(damaged.begin(), damaged.end(), s.entry,
                               [](const auto& d, size_t e) { return d.first < e; });
    if (it == damaged.end() || it->first != s.entry) continue;
    Error err = it->second;
    err.archive = archive;
    err.entry = printableName(entries.name(s.entry));
    notes.push_back("note: " + err.message() + "; the entry was copied unchanged, damage included\n");
  }
  return notes;
}

KeptDataCheck::Outcome KeptDataCheck::finish(const RewritePlan& plan,
                                             const std::vector<std::pair<size_t, Error>>& alsoDamaged) {
  if (!stopped_) {
    giveBatches(true);
    while (ring_.waiting() > 0) {
      ring_.front();
      ring_.pop();
    }
  }
  ring_.shutdown();
  Outcome out;
  out.outOfMemory = outOfMemory_;
  // A header's damage first: it is what the entry is named by.
  std::vector<std::pair<size_t, Error>> all = alsoDamaged;
  all.insert(all.end(), damaged_.begin(), damaged_.end());
  damaged_.clear();
  out.notes = keptDamageNotes(entries_, archive_, plan, std::move(all));
  return out;
}

void KeptDataCheck::check(size_t first) {
  try {
    // The entries of a batch lie one after the other: most of them come
    // out of the window of the one before.
    const int fd = fd_;
    ReadWindow window([fd](uint64_t off, void* buf, size_t n) { return preadFully(fd, off, buf, n); });
    const EntryDataSource data{[&window](uint64_t off, void* buf, size_t n) { return window.read(off, buf, n); }};
    DiscardStream sink;
    Entry e;  // reused: one entry's fields at a time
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
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;  // the check only adds notes; the rewrite goes on
  }
}

}  // namespace lzh
