#include "archive/read_back.h"

#include <vector>

#include "archive/file_io.h"
#include "archive/read_window.h"
#include "format/name_codec.h"
#include "format/path_rules.h"
#include "io/stream.h"
#include "lzh/archive_reader.h"

namespace lzh {

void keptRun(const RewritePlan& plan, const OldEntries& old, size_t i, size_t* end, uint64_t* from,
             uint64_t* to) {
  *from = old[plan.steps[i].entry].headerOffset;
  *to = old[plan.steps[i].entry].endOffset();
  size_t j = i + 1;
  while (j < plan.steps.size() && plan.steps[j].kind == PlanStep::Kind::Keep &&
         old[plan.steps[j].entry].headerOffset == *to) {
    *to = old[plan.steps[j].entry].endOffset();
    ++j;
  }
  *end = j;
}

namespace {

// Whether the headers of the kept entries of plan steps [i, end), copied
// as one run from the old archive's `from` on, lie in the new archive from
// newAt on, byte for byte. The old archive's walk has parsed those very
// bytes: comparing them says the new one walks the same, for less than
// parsing them again. Their data is not read (the copy moved it with its
// headers, and a wrong length shows in the next header's place).
bool sameHeaders(const ArchiveReader& made, uint64_t newAt, const RewriteSource& source, const RewritePlan& plan,
                 size_t i, size_t end, uint64_t from) {
  const int oldFd = source.fd();
  ReadWindow inOld([oldFd](uint64_t off, void* buf, size_t n) { return preadFully(oldFd, off, buf, n); });
  ReadWindow inNew([&made](uint64_t off, void* buf, size_t n) { return made.readAt(off, buf, n); });
  std::vector<char> a, b;
  for (; i < end; ++i) {
    const OldEntry& e = source.entries()[plan.steps[i].entry];
    const size_t n = static_cast<size_t>(e.dataOffset - e.headerOffset);
    a.resize(n);
    b.resize(n);
    if (inOld.read(e.headerOffset, a.data(), n) != static_cast<long>(n) ||
        inNew.read(newAt + (e.headerOffset - from), b.data(), n) != static_cast<long>(n) || a != b)
      return false;
  }
  return true;
}

}  // namespace

Status verifyReadBack(const ArchiveTransaction& tx, const RewriteSource& source, const RewritePlan& plan,
              const NameDigest& streamed) {
  auto fail = [&](std::string detail) {
    Error e = makeError(ErrorCode::CorruptData, "the new archive did not read back as written (" + detail +
                                                    "); the archive is unchanged");
    e.archive = source.path();
    return Status(e);
  };
  // One entry at a time, so that the check's memory does not grow with the
  // archive.
  Result<ArchiveReader> r = ArchiveReader::openStream(tx.tempPath(), source.nameEncoding());
  if (!r) return fail(r.error().message());
  const OldEntries& old = source.entries();
  DiscardStream sink;
  const Entry* got = r->next();
  for (size_t i = 0; i < plan.steps.size(); got = r->next()) {
    if (!got) return fail("entry count");
    const PlanStep& step = plan.steps[i];
    if (step.kind == PlanStep::Kind::Keep) {
      size_t end;
      uint64_t from, to;
      keptRun(plan, old, i, &end, &from, &to);
      if (got->name != old.name(step.entry) || !sameHeaders(*r, got->headerOffset, source, plan, i, end, from))
        return fail("a copied entry moved");
      r->skipTo(got->headerOffset + (to - from));
      i = end;
      continue;
    }
    // A member that kept its entry's name fields reads as that entry did.
    const NewMember& m = plan.memberOf(step);
    const std::string expected = m.keptName ? std::string(old.name(step.entry)) : shownName(m.storedName);
    if (got->name != expected) return fail("name of " + printableName(m.storedName));
    if (Status s = r->extractTo(*got, sink); !s) return fail(s.error().message());
    ++i;
  }
  // The rest are the members of the plan's stream.
  NameDigest read;
  for (; got; got = r->next()) {
    if (read.count >= streamed.count) return fail("entry count");
    read.add(got->name);
    if (Status s = r->extractTo(*got, sink); !s) return fail(s.error().message());
  }
  if (r->walkError()) return fail(r->walkError()->message());
  if (read.count != streamed.count) return fail("entry count");
  if (!(read == streamed)) return fail("the names of the added members");
  return {};
}

}  // namespace lzh
