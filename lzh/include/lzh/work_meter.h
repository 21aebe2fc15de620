// How far a command has come, and a way to stop it: the command's threads
// add the bytes they have worked through and name the entry at work; any
// other thread reads both and may ask the command to stop. A stopped
// command ends at its next block with kResultInterrupted, as after SIGINT:
// a rewrite leaves the archive as it was, an extraction keeps the files it
// has finished and named.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace lzh {

class WorkMeter {
 public:
  // Bytes of the whole command's work, 0 while unknown. A command adds
  // what it has read of the archive (extraction, test) or written into
  // the new archive (a rewrite); done may stop short of total.
  void setTotal(uint64_t total) { total_.store(total, std::memory_order_relaxed); }
  void add(uint64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }
  void setEntry(std::string_view name) {
    std::lock_guard<std::mutex> g(lock_);
    entry_.assign(name);
  }

  uint64_t total() const { return total_.load(std::memory_order_relaxed); }
  uint64_t done() const { return done_.load(std::memory_order_relaxed); }
  std::string entry() const {
    std::lock_guard<std::mutex> g(lock_);
    return entry_;
  }

  void requestStop() { stop_.store(true, std::memory_order_relaxed); }
  bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> total_{0};
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::string entry_;
};

// The meter of the command this process runs, for the code deep inside it
// (decoders, writers, worker threads) that has no other way to reach it.
// One command at a time is metered: a scope opened while another is open
// meters nothing (its meter stays untouched).
class WorkMeterScope {
 public:
  explicit WorkMeterScope(WorkMeter* meter);
  ~WorkMeterScope();
  WorkMeterScope(const WorkMeterScope&) = delete;
  WorkMeterScope& operator=(const WorkMeterScope&) = delete;

 private:
  bool owns_ = false;
};

// The meter now open, or null.
WorkMeter* activeWorkMeter();
// True once the open meter's command is asked to stop.
inline bool workStopRequested() {
  WorkMeter* m = activeWorkMeter();
  return m && m->stopRequested();
}

}  // namespace lzh
