// The Extractor's workers, which decode files into unnamed files while the
// calling thread walks the folders and names them in the archive's order.
#include <algorithm>
#include <system_error>

#include "archive/extract.h"
#include "io/processors.h"

namespace lzh {

void Extractor::wait() {
  if (threads_.empty()) return;
  while (named_ < given_) completeReady(true);
}

// Names the jobs that are ready in a row from the oldest; with `all`, or
// when the ring is full, waits for some first.
void Extractor::completeReady(bool all) {
  std::unique_lock lock(mutex_);
  const size_t waiting = given_ - named_;
  if (waiting == 0) return;
  if (!ring_[named_ % kDepth].ready) {
    if (!all && waiting < kDepth) return;
    mainWants_ = std::min(kDepth / 2, waiting);
    urgent_ = true;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
    // Rather than sleep, this thread writes files too while there are any
    // no worker has taken: the processors share the work whatever its mix.
    while (readyRun() < mainWants_) {
      if (taken_ == given_) {
        done_.wait(lock, [&] { return readyRun() >= mainWants_; });
        continue;
      }
      Job& job = ring_[taken_++ % kDepth];
      lock.unlock();
      writeUnnamed(job);
      lock.lock();
      job.ready = true;
    }
    mainWants_ = 0;
    urgent_ = false;
  }
  size_t run = readyRun();
  lock.unlock();
  for (; run > 0; --run) {
    Job& job = ring_[named_ % kDepth];
    // A worker that ran out of memory left the job to this thread, where
    // the failure reaches the caller as without workers.
    if (job.redo) writeUnnamed(job);
    kept_ = false;
    Status s = nameJob(job);
    deliver(job.entry, s);
    release(job);
    std::lock_guard relock(mutex_);
    job.ready = false;
    ++named_;
  }
}

size_t Extractor::readyRun() const {
  size_t n = 0;
  while (named_ + n < given_ && ring_[(named_ + n) % kDepth].ready) ++n;
  return n;
}

bool Extractor::startWorkers() {
  if (workersTried_) return !threads_.empty();
  workersTried_ = true;
  unsigned n = workersWanted_;
  if (n == 0) {
    const unsigned cpus = processorsAllowed();
    n = std::min(cpus > 1 ? cpus - 1 : 0u, kMaxWorkers);
  }
  // A name through a temporary file is seen before its CRC matched, as an
  // unfinished file under the temporary name: that way stays in turn.
  if (n == 0 || naming_ == Naming::TemporaryName) return false;
  ring_.resize(kDepth);
  try {
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // The workers there are do the work; with none, this thread does.
  }
  return !threads_.empty();
}

void Extractor::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Sleep for a batch of jobs, not for each, unless the naming thread
    // waits for them.
    ++idle_;
    wake_.wait(lock, [&] { return stop_ || (taken_ < given_ && (urgent_ || given_ - taken_ >= kDepth / 2)); });
    --idle_;
    if (stop_) return;
    while (taken_ < given_ && !stop_) {
      Job& job = ring_[taken_++ % kDepth];
      lock.unlock();
      try {
        writeUnnamed(job);
      } catch (const std::exception&) {
        job.redo = true;
      }
      lock.lock();
      job.ready = true;
      if (mainWants_ > 0 && readyRun() >= mainWants_) done_.notify_one();
    }
  }
}

}  // namespace lzh
