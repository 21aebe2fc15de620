// The library's one way of sharing work with other threads: an ordered
// ring of jobs. The calling thread gives jobs in order, worker threads run
// them, and the calling thread takes the results back in the order they
// were given. Extraction, the members a rewrite makes ahead, the check of
// kept data and the encoder's segment parsers all run on it.
//
// What the ring decides for all of them:
// - Threads are started by start(), here and nowhere else in the library.
//   When the system will not make them, the ones made do the work; with
//   none, the calling thread runs each job when it asks for its result.
// - A job that throws, on a worker or on the calling thread, is done all
//   the same: what it threw is rethrown to the calling thread when that
//   job's result is taken (front()), so no later wait is left blocked and
//   nothing ends the process.
// - Batches: sleeping workers are woken once `batch` jobs wait for them
//   (or the caller waits for a result, or finish() was called), and a
//   waiting caller sleeps until `batch` results are done in a row. Waking
//   for every small job costs about as much as the job.
// - While it waits, the calling thread runs jobs no worker has taken: only
//   the oldest (whose result it waits for) or, with callerTakesAny, any.
// - The jobs live in the ring's slots, and the ring stops and joins its
//   workers before its slots go: what a worker reads cannot be freed under
//   it by the order in which an owner declares its members.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lzh {

struct RingPolicy {
  size_t depth = 32;  // jobs given and not yet taken back, at most
  size_t batch = 1;   // see above
  bool callerTakesAny = false;
};

// The ring without its jobs: slots are numbered 0 .. depth-1, and run(i)
// runs the job in slot i.
class RingCore {
 public:
  RingCore(RingPolicy policy, std::function<void(size_t)> run);
  ~RingCore();
  RingCore(const RingCore&) = delete;
  RingCore& operator=(const RingCore&) = delete;

  // Starts up to n workers, the first time only; the count running.
  unsigned start(unsigned n);
  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  // The calling thread's side; only it calls these.
  size_t waiting() const { return given_ - returned_; }
  bool full() const { return waiting() >= policy_.depth; }
  // The slot the next give() hands out; the caller fills it first.
  size_t slotToFill() const { return given_ % policy_.depth; }
  void give();
  // No batch is to be waited for from now on: workers take every job given.
  void finish();
  // The slot of the oldest job not taken back, once it is done; rethrows
  // what the job threw. At least one job must be waiting.
  size_t front();
  // Whether the oldest job is done, without waiting (false when none waits).
  bool frontDone();
  // The slot of the oldest job not taken back, done or not.
  size_t oldestSlot() const { return returned_ % policy_.depth; }
  // The caller is done with the oldest job's slot.
  void pop();

  // Workers take no more jobs; jobs not taken are left undone.
  void stop();
  // stop(), then waits for every worker to end.
  void shutdown();

 private:
  void work();
  void runGuarded(size_t slot);
  size_t readyRun() const;  // under mutex_
  bool worthWaking() const;  // under mutex_

  const RingPolicy policy_;
  const std::function<void(size_t)> run_;
  // Counted from the last time the ring was empty: job j waits in slot
  // j % depth. given_ and returned_ change only on the calling thread,
  // under the lock.
  size_t given_ = 0;
  size_t taken_ = 0;     // jobs a thread has started
  size_t returned_ = 0;  // jobs taken back by pop()
  size_t wanted_ = 0;    // done jobs in a row the caller sleeps for
  unsigned idle_ = 0;    // workers asleep
  bool finished_ = false;
  bool stop_ = false;
  bool started_ = false;
  std::vector<uint8_t> done_;              // per slot, under mutex_
  std::vector<std::exception_ptr> error_;  // per slot: what its job threw
  std::mutex mutex_;
  std::condition_variable wake_;  // jobs to take, or stop
  std::condition_variable ready_;  // the results the caller waits for are done
  std::vector<std::thread> threads_;
};

// A ring whose slots hold jobs of type Job, each run by run(job).
template <class Job>
class WorkRing {
 public:
  WorkRing(RingPolicy policy, std::function<void(Job&)> run)
      : slots_(policy.depth), run_(std::move(run)), core_(policy, [this](size_t i) { run_(slots_[i]); }) {}
  ~WorkRing() { core_.shutdown(); }
  WorkRing(const WorkRing&) = delete;
  WorkRing& operator=(const WorkRing&) = delete;

  unsigned start(unsigned n) { return core_.start(n); }
  unsigned workers() const { return core_.workers(); }
  size_t waiting() const { return core_.waiting(); }
  bool full() const { return core_.full(); }
  // The job the next give() hands out; a slot keeps what its last job
  // left (its strings' memory), for the caller to reuse or reset.
  Job& toFill() { return slots_[core_.slotToFill()]; }
  void give() { core_.give(); }
  void finish() { core_.finish(); }
  Job& front() { return slots_[core_.front()]; }
  // The oldest job not taken back, without waiting: what front() gives,
  // also when that threw.
  Job& oldest() { return slots_[core_.oldestSlot()]; }
  bool frontDone() { return core_.frontDone(); }
  void pop() { core_.pop(); }
  void stop() { core_.stop(); }
  void shutdown() { core_.shutdown(); }
  // Every slot, for an owner that must release what jobs hold.
  std::vector<Job>& slots() { return slots_; }

 private:
  std::vector<Job> slots_;
  std::function<void(Job&)> run_;
  RingCore core_;
};

namespace ring_testing {
// From now on only the next n threads are made; later ones fail as when
// the system has none to give (-1: no limit). For tests.
void limitThreads(int n);
}  // namespace ring_testing

}  // namespace lzh
