#include "io/work_ring.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace lzh {
namespace {

std::atomic<int> threadsLeft{-1};

std::thread makeThread(std::function<void()> body) {
  int left = threadsLeft.load();
  while (left >= 0) {
    if (left == 0) throw std::system_error(EAGAIN, std::generic_category(), "no threads to be had");
    if (threadsLeft.compare_exchange_weak(left, left - 1)) break;
  }
  return std::thread(std::move(body));
}

}  // namespace

namespace ring_testing {
void limitThreads(int n) { threadsLeft = n; }
}  // namespace ring_testing

RingCore::RingCore(RingPolicy policy, std::function<void(size_t)> run)
    : policy_(policy), run_(std::move(run)), done_(policy.depth, 0), error_(policy.depth) {}

RingCore::~RingCore() { shutdown(); }

unsigned RingCore::start(unsigned n) {
  if (started_) return workers();
  started_ = true;
  try {
    for (unsigned i = 0; i < n; ++i) threads_.push_back(makeThread([this] { work(); }));
  } catch (const std::system_error&) {
    // The workers there are do the work; with none, the calling thread does.
  }
  return workers();
}

void RingCore::give() {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    ++given_;
    wake = idle_ > 0 && (given_ - taken_ >= policy_.batch || finished_);
  }
  if (!wake) return;
  if (policy_.batch == 1) wake_.notify_one();
  else wake_.notify_all();
}

void RingCore::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  wake_.notify_all();
}

size_t RingCore::readyRun() const {
  size_t n = 0;
  while (returned_ + n < given_ && done_[(returned_ + n) % policy_.depth]) ++n;
  return n;
}

bool RingCore::worthWaking() const {
  return taken_ < given_ && (given_ - taken_ >= policy_.batch || finished_ || wanted_ > 0);
}

void RingCore::runGuarded(size_t slot) {
  try {
    run_(slot);
  } catch (...) {
    error_[slot] = std::current_exception();
  }
}

size_t RingCore::front() {
  const size_t slot = returned_ % policy_.depth;
  std::unique_lock lock(mutex_);
  if (!done_[slot]) {
    // Alone, the caller runs the oldest job and no more before it returns.
    wanted_ = threads_.empty() || stop_ ? 1 : std::min(policy_.batch, given_ - returned_);
    if (idle_ > 0 && taken_ < given_) wake_.notify_all();
    while (readyRun() < wanted_) {
      // A job no thread has started is run here rather than waited for:
      // the oldest always, any with callerTakesAny, and every one when no
      // worker is there (or none takes jobs any more) to run it.
      const bool mayTake = taken_ < given_ && (policy_.callerTakesAny || taken_ == returned_ ||
                                               threads_.empty() || stop_);
      if (mayTake) {
        const size_t job = taken_++ % policy_.depth;
        lock.unlock();
        runGuarded(job);
        lock.lock();
        done_[job] = 1;
        continue;
      }
      ready_.wait(lock);
    }
    wanted_ = 0;
  }
  if (error_[slot]) {
    std::exception_ptr e = std::exchange(error_[slot], nullptr);
    lock.unlock();
    std::rethrow_exception(e);
  }
  return slot;
}

bool RingCore::frontDone() {
  std::lock_guard lock(mutex_);
  return returned_ < given_ && done_[returned_ % policy_.depth];
}

void RingCore::pop() {
  std::lock_guard lock(mutex_);
  done_[returned_ % policy_.depth] = 0;
  ++returned_;
  // With none on its way, the ring starts again at its first slot: jobs
  // that each wait for the one before then use one slot (and its memory),
  // not every slot in turn.
  if (returned_ == given_) given_ = taken_ = returned_ = 0;
}

void RingCore::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!stop_ && !worthWaking()) {
      ++idle_;
      wake_.wait(lock, [&] { return stop_ || worthWaking(); });
      --idle_;
    }
    if (stop_) return;
    // Awake, a worker takes jobs until none is left, batch or not.
    while (taken_ < given_ && !stop_) {
      const size_t job = taken_++ % policy_.depth;
      lock.unlock();
      runGuarded(job);
      lock.lock();
      done_[job] = 1;
      if (wanted_ > 0 && readyRun() >= wanted_) ready_.notify_one();
    }
  }
}

void RingCore::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

void RingCore::shutdown() {
  stop();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

}  // namespace lzh
