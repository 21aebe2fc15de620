// The check of the entries a rewrite copies unchanged: the copy never
// decodes them, so an entry whose data no longer matches its CRC would be
// carried into the new archive without a word. Each such entry is decoded
// here, on threads of the check's own while the rewrite copies and writes,
// and the damaged ones become notes for the user.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/rewrite.h"
#include "archive/rewrite_plan.h"

namespace lzh {

class KeptDataCheck {
 public:
  // Starts checking every kept entry with data (folders and links have
  // none) on up to `threads` threads; 0 takes one per processor the process
  // may run on. When no thread can be started, finish() checks on the
  // caller's thread.
  KeptDataCheck(const RewriteSource& source, const RewritePlan& plan, unsigned threads = 0);
  ~KeptDataCheck();  // stops and joins
  KeptDataCheck(const KeptDataCheck&) = delete;
  KeptDataCheck& operator=(const KeptDataCheck&) = delete;

  // Gives up on the entries not checked yet (the rewrite failed).
  void stop() { stop_ = true; }

  struct Outcome {
    // "note: ...\n" for each damaged entry, in the plan's order.
    std::vector<std::string> notes;
    // Memory ran out on a thread: some entries went unchecked.
    bool outOfMemory = false;
  };
  // Waits until every entry is checked (or the check stopped).
  Outcome finish();

 private:
  void work();

  const RewriteSource& source_;
  const RewritePlan& plan_;
  std::atomic<size_t> next_{0};  // the first plan step no thread has taken
  std::atomic<bool> stop_{false};
  std::atomic<bool> outOfMemory_{false};
  std::vector<std::thread> threads_;
  std::mutex found_;
  std::vector<std::pair<size_t, std::string>> damaged_;  // plan step, note
};

}  // namespace lzh
