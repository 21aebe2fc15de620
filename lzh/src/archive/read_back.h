// The check of a finished rewrite before it replaces the old archive: the
// temporary file is read back, the headers of its copied runs compared with
// the digests the walk of the old archive took of them, and its new members
// decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/old_entries.h"
#include "archive/rewrite_plan.h"
#include "archive/rewrite_source.h"
#include "archive/transaction.h"
#include "lzh/error.h"

namespace lzh {

// The end of the run of kept entries that starts at plan step i: the steps
// [i, *end) keep entries that lay one after the other in the old archive,
// from *from to *to there. They are copied, and checked, as one.
void keptRun(const RewritePlan& plan, const OldEntries& old, size_t i, size_t* end, uint64_t* from,
             uint64_t* to);

// The names of the members a plan's stream gave, in order, as a count and a
// digest: the read-back check compares them without the names being kept.
struct NameDigest {
  uint64_t count = 0;
  uint64_t hash = 14695981039346656037u;  // FNV-1a

  void add(const std::string& name) {
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211u;
    hash = (hash ^ 0x100u) * 1099511628211u;  // no byte: where one name ends
    ++count;
  }
  bool operator==(const NameDigest&) const = default;
};

// Reads the finished temporary file back: it must list exactly the planned
// entries, and every new member must decode with a matching CRC. The
// headers of a copied run are compared with the digests of the old
// archive's (OldEntry::headerDigest), not walked again.
// streamed: the names the plan's stream gave, which follow the steps.
Status verifyReadBack(const ArchiveTransaction& tx, const RewriteSource& source, const RewritePlan& plan,
                      const NameDigest& streamed);

}  // namespace lzh
