#include "io/work_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using lzh::RingPolicy;
using lzh::WorkRing;

struct Job {
  int input = 0;
  long output = 0;
  std::thread::id ranOn;
};

long work(int i) {
  long v = i;
  for (int k = 0; k < 50; ++k) v = (v * 31 + k) % 1000003;
  return v;
}

// Threads refused from here on, as many as given; the limit goes with the
// scope, so that one test's refusal does not reach the next.
struct ThreadLimit {
  explicit ThreadLimit(int n) { lzh::ring_testing::limitThreads(n); }
  ~ThreadLimit() { lzh::ring_testing::limitThreads(-1); }
};

// Waits, with a bound, until done() holds; false when it never did.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs n jobs through a ring, taking each back as the ring fills and the
// rest at the end, as every user of the ring does; the outputs in the order
// taken.
std::vector<long> runThrough(WorkRing<Job>& ring, int n) {
  std::vector<long> out;
  auto takeOne = [&] {
    out.push_back(ring.front().output);
    ring.pop();
  };
  for (int i = 0; i < n; ++i) {
    if (ring.full()) takeOne();
    ring.toFill().input = i;
    ring.give();
    if (i == 3) ring.finish();
  }
  while (ring.waiting() > 0) takeOne();
  return out;
}

// Whatever runs the jobs (workers or the caller, made or refused), the
// results come back complete and in the order given.
TEST(WorkRing, ResultsComeBackInOrderWhoeverRunsTheJobs) {
  std::vector<long> want;
  for (int i = 0; i < 1000; ++i) want.push_back(work(i));
  struct Case {
    const char* name;
    RingPolicy policy;
    unsigned workers;
    int threadsLeft;  // -1: as many as asked for
    unsigned running;
  };
  const Case cases[] = {
      {"no workers", {8, 4, false}, 0, -1, 0},
      {"three workers, batches", {32, 16, false}, 3, -1, 3},
      {"two workers, the caller takes any", {64, 32, true}, 2, -1, 2},
      {"one worker, a ring of one", {1, 1, false}, 1, -1, 1},
      {"no thread to be had", {16, 8, false}, 4, 0, 0},
      {"one thread of four to be had", {16, 1, true}, 4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadLimit limit(c.threadsLeft);
    WorkRing<Job> ring(c.policy, [](Job& j) { j.output = work(j.input); });
    EXPECT_EQ(ring.start(c.workers), c.running);
    EXPECT_EQ(runThrough(ring, 1000), want);
  }
}

// A job that throws on a worker is done all the same: what it threw comes
// to the caller when it takes that job back, and the jobs after it are
// unharmed.
TEST(WorkRing, AnExceptionOnAWorkerReachesTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> finished{0};
  WorkRing<Job> ring(RingPolicy{8, 1, false}, [&](Job& j) {
    j.ranOn = std::this_thread::get_id();
    ++finished;
    if (j.input == 2 && j.ranOn != caller) throw std::runtime_error("job 2 failed");
    j.output = work(j.input);
  });
  ASSERT_EQ(ring.start(2), 2u);
  for (int i = 0; i < 6; ++i) {
    ring.toFill().input = i;
    ring.give();
  }
  // Every job done before any is asked for: workers ran them all.
  ASSERT_TRUE(eventually([&] { return finished == 6; }));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    if (i == 2) {
      EXPECT_NE(ring.oldest().ranOn, caller);
      try {
        ring.front();
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "job 2 failed");
      }
    } else {
      EXPECT_EQ(ring.front().output, work(i));
    }
    ring.pop();
  }
}

// A job that throws on the calling thread (here: the only thread, before
// the workers start) leaves nothing half done: its exception comes out of
// front(), the job then counts as done, and the waits after it return,
// whoever runs the jobs.
TEST(WorkRing, AFailureOnTheCallingThreadLeavesNoWaitBlocked) {
  for (unsigned workers : {0u, 2u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    WorkRing<Job> ring(RingPolicy{4, 2, false}, [&](Job& j) {
      if (j.input < 0) throw std::runtime_error("failed here");
      j.output = work(j.input);
    });
    ring.toFill() = Job{-1, -1, {}};
    ring.give();
    ring.toFill().input = 4;
    ring.give();
    EXPECT_THROW(ring.front(), std::runtime_error);
    ring.start(workers);
    for (int i = 5; i < 7; ++i) {
      ring.toFill().input = i;
      ring.give();
    }
    // Taken back after all, as a caller that drains the ring on its way
    // out does: the failed job, untouched, then the others.
    EXPECT_EQ(ring.front().output, -1);
    ring.pop();
    for (int i = 4; i < 7; ++i) {
      EXPECT_EQ(ring.front().output, work(i)) << i;
      ring.pop();
    }
    EXPECT_EQ(ring.waiting(), 0u);
  }
}

// A ring stopped with jobs no one has taken ends without running them,
// and without waiting for them.
TEST(WorkRing, StoppedWithJobsLeftItEnds) {
  std::atomic<int> ran{0};
  {
    WorkRing<Job> ring(RingPolicy{16, 16, false}, [&](Job&) { ++ran; });
    ring.start(2);
    // Fewer than a batch: the workers sleep on, and the jobs are never run.
    for (int i = 0; i < 5; ++i) {
      ring.toFill().input = i;
      ring.give();
    }
    ring.stop();
  }
  EXPECT_EQ(ran, 0);
}

}  // namespace
