// New members made ahead of their turn on worker threads: a small file is
// read whole and compressed in memory, exactly as it would be written in
// turn, while the writer copies kept entries or writes other members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/rewrite_plan.h"
#include "io/work_ring.h"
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
// ring is made, the workers until half of it is offered.
class AheadMaker {
 public:
  explicit AheadMaker(const MemberFormat& format);
  ~AheadMaker();
  AheadMaker(const AheadMaker&) = delete;
  AheadMaker& operator=(const AheadMaker&) = delete;

  // Whether the file of m is one to make here.
  static bool suits(const NewMember& m) { return !m.isDirectory && m.source.size <= kAheadLimit; }

  // Whether another member can be offered before one is taken.
  bool hasRoom() const { return !ring_.full(); }
  // Offers (a copy of) m.
  void offer(const NewMember& m);
  // No more offers: the workers make what is left without waiting for a
  // batch.
  void finish() { ring_.finish(); }
  // The member offered first of those not yet taken.
  MadeMember take();

 private:
  static constexpr size_t kDepth = 32;  // members offered and not yet taken, at most

  struct Job {
    NewMember member;
    MadeMember made;
  };

  const MemberFormat format_;
  size_t offered_ = 0;
  WorkRing<Job> ring_;
};

}  // namespace lzh
