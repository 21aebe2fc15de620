// The check of the entries a rewrite copies unchanged: the copy never
// decodes them, so an entry whose data no longer matches its CRC would be
// carried into the new archive without a word. Each such entry is decoded
// here, on threads of the check's own, and the damaged ones become notes
// for the user. The check begins with the walk of the old archive, on the
// entries walked so far, and goes on while the plan is made and the
// rewrite copies and writes; once the plan is known, the entries it does
// not keep are left out.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "archive/old_entries.h"
#include "archive/rewrite_plan.h"
#include "io/work_ring.h"
#include "lzh/error.h"

namespace lzh {

// "note: ...\n" for each entry of `damaged` (entry, what is wrong with it)
// that the plan keeps, in the plan's order, one for each entry: the damage
// the rewrite copies forward. A damaged entry the plan drops or replaces
// is no concern of the new archive.
std::vector<std::string> keptDamageNotes(const OldEntries& entries, const std::string& archive,
                                         const RewritePlan& plan, std::vector<std::pair<size_t, Error>> damaged);

class KeptDataCheck {
 public:
  // Checks the entries of `entries` as the walk adds them, reading their
  // data through fd (the archive at `archive`), on `threads` threads; 0
  // takes one per processor the process may run on, at most kMaxThreads.
  // When no thread can be started, the walk and finish() check on the
  // caller's thread.
  KeptDataCheck(const OldEntries& entries, int fd, std::string archive, unsigned threads = 0);
  ~KeptDataCheck();  // stops and joins
  KeptDataCheck(const KeptDataCheck&) = delete;
  KeptDataCheck& operator=(const KeptDataCheck&) = delete;

  // The walk tells it of entries added (every batch of them and at its
  // end), and that no more will come.
  void added();
  void walkEnded();

  // The entries the plan does not keep need no check from now on. Once,
  // after the walk ended.
  void keepOnly(const RewritePlan& plan);
  // Gives up on the entries not checked yet (the rewrite failed).
  void stop();

  struct Outcome {
    // "note: ...\n" for each damaged entry the plan keeps, in its order.
    std::vector<std::string> notes;
    // Memory ran out on a thread: some entries went unchecked.
    bool outOfMemory = false;
  };
  // Waits until every entry the plan keeps is checked (or the check
  // stopped). What a check thread threw, other than running out of memory,
  // is thrown here (or from added()). The notes are those of
  // keptDamageNotes, of what the check found and of alsoDamaged.
  Outcome finish(const RewritePlan& plan, const std::vector<std::pair<size_t, Error>>& alsoDamaged = {});

  // Entries a thread takes at a time: enough that taking them costs
  // nothing beside decoding them, few enough that the threads end
  // together. The walk tells of each batch added.
  static constexpr size_t kBatch = 128;
  static constexpr unsigned kMaxThreads = 8;

 private:
  // Checks the entries [first, first + kBatch) the walk has added.
  void check(size_t first);
  // Gives the batches the walk has completed (all, once it ended).
  void giveBatches(bool all);

  const OldEntries& entries_;
  const int fd_;
  const std::string archive_;
  size_t given_ = 0;  // entries in the batches given
  bool stopped_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> outOfMemory_{false};
  std::atomic<bool> planned_{false};  // kept_ holds the plan's choice
  std::vector<uint8_t> kept_;          // per entry: the plan keeps it
  std::mutex found_;
  std::vector<std::pair<size_t, Error>> damaged_;  // entry, what its check found
  // A batch's first entry per job. Far fewer batches than the walk makes:
  // a walk that gets ahead by the whole ring checks batches itself.
  WorkRing<size_t> ring_;
};

}  // namespace lzh
