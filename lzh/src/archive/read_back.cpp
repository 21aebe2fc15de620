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

// The copied runs of a rewrite are read back through a window this large:
// the data of small entries between their headers is read with them, and a
// run of large entries costs little more than their headers (as the walk).
constexpr size_t kReadBackWindow = 64 * 1024;

// Whether the headers of the kept entries of plan steps [i, end), copied
// as one run from the old archive's `from` on, lie in the new archive from
// newAt on as the old archive's walk read them: each header's digest, taken
// by that walk, says so without the old archive being read again or the
// new one parsed. Their data is not checked (the copy moved it with its
// headers, and a wrong length shows in the next header's place).
bool sameHeaders(ReadWindow& inNew, uint64_t newAt, const RewriteSource& source, const RewritePlan& plan, size_t i,
                 size_t end, uint64_t from) {
  std::vector<char> longHeader;
  for (; i < end; ++i) {
    const OldEntry& e = source.entries()[plan.steps[i].entry];
    const size_t n = e.headerSize;
    const uint64_t at = newAt + (e.headerOffset - from);
    const uint8_t* held = nullptr;
    const long got = inNew.hold(at, n, &held);
    if (got < 0) return false;
    if (static_cast<size_t>(got) < n) {
      longHeader.resize(n);
      if (inNew.read(at, longHeader.data(), n) != static_cast<long>(n)) return false;
      held = reinterpret_cast<const uint8_t*>(longHeader.data());
    }
    if (headerDigest(held, n) != e.headerDigest) return false;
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
  ReadWindow inNew([&made = *r](uint64_t off, void* buf, size_t n) { return made.readAt(off, buf, n); },
                   kReadBackWindow);
  DiscardStream sink;
  const Entry* got = r->next();
  for (size_t i = 0; i < plan.steps.size(); got = r->next()) {
    if (!got) return fail("entry count");
    const PlanStep& step = plan.steps[i];
    if (step.kind == PlanStep::Kind::Keep) {
      size_t end;
      uint64_t from, to;
      keptRun(plan, old, i, &end, &from, &to);
      if (got->name != old.name(step.entry) || !sameHeaders(inNew, got->headerOffset, source, plan, i, end, from))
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
