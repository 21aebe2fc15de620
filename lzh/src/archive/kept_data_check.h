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
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/old_entries.h"
#include "archive/rewrite_plan.h"
#include "lzh/error.h"

namespace lzh {

class KeptDataCheck {
 public:
  // Checks the entries of `entries` as the walk adds them, reading their
  // data through fd (the archive at `archive`), on up to `threads` threads;
  // 0 takes one per processor the process may run on. When no thread can
  // be started, finish() checks on the caller's thread.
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
  // stopped).
  Outcome finish(const RewritePlan& plan);

  // Entries a thread takes at a time: enough that taking them costs
  // nothing beside decoding them, few enough that the threads end
  // together. The walk tells of each batch added.
  static constexpr size_t kBatch = 128;

 private:
  void work();
  // Whether the batch from `first` on is there to be checked, whole or as
  // far as the walk went; waits for the walk to add it. False once the
  // walk ended before it or the check stopped.
  bool waitFor(size_t first);

  const OldEntries& entries_;
  const int fd_;
  const std::string archive_;
  std::atomic<size_t> next_{0};  // the first entry no thread has taken
  std::atomic<bool> stop_{false};
  std::atomic<bool> outOfMemory_{false};
  std::atomic<bool> planned_{false};  // kept_ holds the plan's choice
  std::vector<uint8_t> kept_;          // per entry: the plan keeps it
  std::mutex mutex_;
  std::condition_variable more_;  // entries added, the walk ended, or stop
  bool ended_ = false;            // under mutex_
  std::vector<std::thread> threads_;
  std::mutex found_;
  std::vector<std::pair<size_t, Error>> damaged_;  // entry, what its check found
};

}  // namespace lzh
