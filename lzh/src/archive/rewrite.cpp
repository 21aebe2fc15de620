#include "lzh/work_meter.h"
#include "archive/rewrite.h"

#include <unistd.h>

#include <deque>
#include <optional>

#include "archive/member_ahead.h"
#include "archive/member_writer.h"
#include "format/name_codec.h"
#include "archive/read_back.h"

namespace lzh {
namespace {

// Rewrites that copy less than this do without preallocating.
constexpr uint64_t kPreallocateFrom = uint64_t{1} << 20;

// What the writer does next, in the new archive's order: a run of kept
// entries, a member, or the error the plan's stream gave at this place.
struct Upcoming {
  enum class Kind { Keep, Member, Failure } kind = Kind::Keep;
  uint64_t from = 0, to = 0;  // Keep: the old archive's bytes [from, to)
  NewMember member;
  bool ahead = false;     // offered to the AheadMaker
  bool streamed = false;  // given by the plan's stream
  Status failure;
};

// Gives the plan's steps, then the members of its stream, as Upcomings.
class PlanWalk {
 public:
  PlanWalk(const RewritePlan& plan, const OldEntries& old) : plan_(plan), old_(old) {}

  // False at the end.
  bool next(Upcoming* u) {
    if (at_ < plan_.steps.size()) {
      const PlanStep& step = plan_.steps[at_];
      if (step.kind == PlanStep::Kind::Keep) {
        u->kind = Upcoming::Kind::Keep;
        keptRun(plan_, old_, at_, &at_, &u->from, &u->to);
        return true;
      }
      u->kind = Upcoming::Kind::Member;
      u->member = plan_.memberOf(step);
      ++at_;
      return true;
    }
    if (!plan_.added || streamDone_) return false;
    bool end = false;
    Status s = plan_.added->next(&u->member, &end);
    if (!s) {
      streamDone_ = true;
      u->kind = Upcoming::Kind::Failure;
      u->failure = std::move(s);
      return true;
    }
    if (end) {
      streamDone_ = true;
      return false;
    }
    u->kind = Upcoming::Kind::Member;
    u->streamed = true;
    return true;
  }

 private:
  const RewritePlan& plan_;
  const OldEntries& old_;
  size_t at_ = 0;
  bool streamDone_ = false;
};

// The bytes after the old archive's end marker, which the new one keeps.
uint64_t trailerSize(const RewriteSource& source) {
  if (!source.exists()) return 0;
  char marker = 1;
  if (source.fileSize() > source.membersEnd() + 1 &&
      ::pread(source.fd(), &marker, 1, static_cast<off_t>(source.membersEnd())) == 1 && marker == 0)
    return source.fileSize() - source.membersEnd() - 1;
  return 0;
}

}  // namespace

Status executeRewrite(const RewriteSource& source, const RewritePlan& plan, const MemberFormat& format,
                      FileIo& io, CommandOutput* progress) {
  // Behind a program's stub an end marker alone is no archive any reader
  // finds again: the file would be a program with nothing to extract.
  if (source.sfxPrefixSize() > 0 && plan.steps.empty() && !plan.added) {
    Error e = makeError(ErrorCode::InvalidArgument,
                        "every entry of a self-extracting archive would go, leaving its program without an "
                        "archive; the archive is unchanged");
    e.archive = source.path();
    return e;
  }
  ArchiveTransaction tx(io);
  if (Status s = tx.begin(source.path(), source.identity()); !s) return s;
  if (plan.added) {
    Result<FileIdentity> temporary = identifyPath(tx.tempPath());
    if (!temporary) return temporary.error();
    plan.added->writingTo(*temporary);
  }

  const OldEntries& old = source.entries();
  // The copied bytes all go into the new archive: its disk space can be
  // had at once, which makes a large copy cheaper than allocating as it
  // goes.
  const uint64_t trailer = trailerSize(source);
  if (source.exists()) {
    uint64_t kept = source.sfxPrefixSize() + trailer;
    for (const PlanStep& step : plan.steps)
      if (step.kind == PlanStep::Kind::Keep) kept += old[step.entry].endOffset() - old[step.entry].headerOffset;
    if (kept >= kPreallocateFrom) tx.preallocate(kept);
  }
  if (source.sfxPrefixSize() > 0) {
    if (Status s = tx.copyFrom(source.fd(), 0, source.sfxPrefixSize()); !s) return s;
  }
  // The writer looks ahead this far, so that the workers have small files
  // to make while it writes a large one or copies kept entries.
  constexpr size_t kLookAhead = 64;
  PlanWalk walk(plan, old);
  NameDigest streamed;  // the names of the stream's members written
  std::deque<Upcoming> upcoming;
  AheadMaker ahead(format);
  bool more = true;
  for (;;) {
    while (more && upcoming.size() < kLookAhead && ahead.hasRoom()) {
      Upcoming u;
      if (!walk.next(&u)) {
        more = false;
        ahead.finish();
        break;
      }
      if (u.kind == Upcoming::Kind::Failure) {
        more = false;
        ahead.finish();
      }
      u.ahead = u.kind == Upcoming::Kind::Member && !u.member.isSymlink && AheadMaker::suits(u.member);
      upcoming.push_back(std::move(u));
      if (upcoming.back().ahead) ahead.offer(upcoming.back().member);
    }
    if (upcoming.empty()) break;
    Upcoming& u = upcoming.front();
    const uint64_t before = tx.position();
    if (u.kind == Upcoming::Kind::Member)
      if (WorkMeter* meter = activeWorkMeter()) meter->setEntry(u.member.storedName);
    Status s;
    if (u.kind == Upcoming::Kind::Failure) {
      s = std::move(u.failure);
    } else if (u.kind == Upcoming::Kind::Keep) {
      if (Status c = tx.copyFrom(source.fd(), u.from, u.to - u.from); !c) return c;
    } else if (u.member.isDirectory) {
      s = writeDirectory(tx, u.member, format);
    } else if (u.member.isSymlink) {
      s = writeSymlink(tx, u.member, format);
    } else if (std::optional<MadeMember> made = u.ahead ? std::optional(ahead.take()) : std::nullopt;
               made && !made->inTurn) {
      s = made->status ? tx.write(made->bytes.data(), made->bytes.size()) : made->status;
    } else {
      s = writeFile(tx, u.member, format, progress);
    }
    // A file of the stream that vanished or became unreadable after the
    // walk met it, and of which nothing was written, may be left out.
    const bool leftOut = !s && u.streamed && tx.position() == before && plan.added->leaveOut(u.member, s.error());
    if (!s && !leftOut) {
      if (s.error().archive.empty()) s.error().archive = source.path();
      return s;
    }
    if (u.streamed && !leftOut) streamed.add(shownName(u.member.storedName));
    upcoming.pop_front();
  }
  const char endMarker = 0;
  if (Status s = tx.write(&endMarker, 1); !s) return s;
  // Whatever followed the old end marker (a signature, a comment) stays.
  if (trailer > 0) {
    if (Status s = tx.copyFrom(source.fd(), source.membersEnd() + 1, trailer); !s) return s;
  }
  if (Status s = tx.flush(); !s) return s;
  // The disk writes what is not there yet while the new entries are read
  // back; the fsync at the end then has less to wait for.
  tx.startWriteback();
  if (Status s = verifyReadBack(tx, source, plan, streamed); !s) return s;
  return tx.commit();
}

}  // namespace lzh