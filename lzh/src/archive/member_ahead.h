// New members made ahead of their turn on worker threads: a small file is
// read whole and compressed in memory, exactly as it would be written in
// turn, while the writer copies kept entries or writes other members.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/rewrite_plan.h"
#include "codec/encoder.h"
#include "lzh/error.h"

namespace lzh {

// Files up to this size are read whole and made in memory, ahead of their
// turn; larger ones are streamed through the encoder (and its threads) in
// turn. One -lh5- segment: such a file never needs the encoder's threads.
constexpr uint64_t kAheadLimit = 256 << 10;

// A new member made ahead of its turn: its header and data, ready to be
// written.
struct MadeMember {
  Status status;        // why it cannot be written; the rewrite fails with it
  bool inTurn = false;  // not made here (grown past the limit, a signal): written in turn
  std::string bytes;
};

// Makes a small file's member exactly as writeFile would write it: the same
// header, compressed or stored by the same rule, and the same checks.
MadeMember makeAhead(const NewMember& m, const MemberFormat& f);

// Makes small new members on worker threads, ahead of the writer, which
// offers them in the archive's order and takes them in that order; with one
// processor the writer makes each itself when it comes to it. A file costs
// more to open, read and compress than to write, so the processors share
// that part; the members are the same bytes whichever thread made them.
//
// Each side sleeps for a batch, not for a member: the writer until half the
// ring is made, the workers until half of it is offered. Waking for every
// small file costs about as much as compressing it.
class AheadMaker {
 public:
  explicit AheadMaker(const MemberFormat& format) : format_(format) {}

  ~AheadMaker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  AheadMaker(const AheadMaker&) = delete;
  AheadMaker& operator=(const AheadMaker&) = delete;

  // Whether the file of m is one to make here.
  static bool suits(const NewMember& m) { return !m.isDirectory && m.source.size <= kAheadLimit; }

  // Whether another member can be offered before one is taken.
  bool hasRoom() const { return offered_ - taken_ < kDepth; }

  // Offers m, which must stay where it is until it is taken.
  void offer(const NewMember& m) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      Slot& slot = ring_[offered_ % kDepth];
      slot.member = &m;
      slot.ready = false;
      ++offered_;
      wake = idle_ > 0 && offered_ - next_ >= kDepth / 2;
    }
    if (wake) wake_.notify_all();
    // With a single small file there is nothing to share.
    if (offered_ == 2) startWorkers();
  }

  // No more offers: the workers make what is left without waiting for a
  // batch.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
  }

  // The member offered first of those not yet taken.
  MadeMember take() {
    if (threads_.empty()) {
      const NewMember& m = *ring_[taken_ % kDepth].member;
      next_ = ++taken_;
      return makeAhead(m, format_);
    }
    std::unique_lock lock(mutex_);
    Slot& slot = ring_[taken_ % kDepth];
    if (!slot.ready) {
      writerWants_ = std::min(kDepth / 2, offered_ - taken_);
      if (idle_ > 0) wake_.notify_all();
      done_.wait(lock, [&] { return readyRun() >= writerWants_; });
      writerWants_ = 0;
    }
    MadeMember m = std::move(slot.made);
    slot.ready = false;
    ++taken_;
    return m;
  }

 private:
  static constexpr size_t kDepth = 32;  // members offered and not yet taken, at most

  struct Slot {
    const NewMember* member = nullptr;
    bool ready = false;
    MadeMember made;
  };

  void startWorkers() {
    const unsigned workers = encodeThreads(0);
    if (workers < 2) return;
    try {
      for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // The workers there are do the work; with none, the writer does.
    }
  }

  // Made members waiting in a row for the writer. The caller holds the lock.
  size_t readyRun() const {
    size_t n = 0;
    while (n < kDepth && taken_ + n < next_ && ring_[(taken_ + n) % kDepth].ready) ++n;
    return n;
  }

  // Whether a sleeping worker should start on the offered members. The
  // caller holds the lock.
  bool worthWaking() const {
    return next_ < offered_ && (offered_ - next_ >= kDepth / 2 || finished_ || writerWants_ > 0);
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!stop_ && !worthWaking()) {
        ++idle_;
        wake_.wait(lock, [&] { return stop_ || worthWaking(); });
        --idle_;
      }
      if (stop_) return;
      const size_t job = next_++;
      const NewMember& m = *ring_[job % kDepth].member;
      lock.unlock();
      MadeMember made;
      try {
        made = makeAhead(m, format_);
      } catch (const std::exception&) {
        made = MadeMember{};
        made.inTurn = true;  // out of memory: the writer streams it instead
      }
      lock.lock();
      ring_[job % kDepth].made = std::move(made);
      ring_[job % kDepth].ready = true;
      if (writerWants_ > 0 && readyRun() >= writerWants_) done_.notify_one();
    }
  }

  const MemberFormat& format_;
  // Counted from the first offer: job j waits in ring_[j % kDepth]. offered_
  // and taken_ change only on the writer's thread, under the lock.
  size_t offered_ = 0;
  size_t taken_ = 0;
  size_t next_ = 0;         // jobs handed to a worker (or made by the writer)
  size_t writerWants_ = 0;  // the made members in a row the writer waits for
  unsigned idle_ = 0;       // workers waiting for work
  Slot ring_[kDepth];
  bool finished_ = false;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;  // work offered, or stop
  std::condition_variable done_;  // the writer's members are made
  std::vector<std::thread> threads_;
};
}  // namespace lzh
