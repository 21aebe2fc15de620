// What a rewrite does, decided before any byte is written: per entry of the
// old archive keep it (copied byte for byte), replace it or drop it, and
// which new members to add.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/transaction.h"
#include "format/stored_name.h"
#include "lzh/error.h"

namespace lzh {

// A member made from a file (or a folder) on disk.
struct NewMember {
  std::string storedName;  // UTF-8, "/" between folders
  std::string sourcePath;  // where the data is read from
  // The source as it was planned: `m` deletes it only when it is still this
  // file, unchanged.
  FileIdentity source;
  // Set for a member that replaces an entry: that entry's header level and
  // OS id, which the member keeps (other tools list it as before). Unset:
  // the rewrite's MemberFormat and OS 'U'.
  std::optional<int> headerLevel;
  std::optional<uint8_t> osId;
  // Last, beside osId, where it costs no padding: a plan holds one member
  // per file.
  bool isDirectory = false;
  // A symbolic link, stored as one: its target is read from sourcePath
  // when the member is written.
  bool isSymlink = false;
  // Not -1: sourcePath's first `beneath` bytes (none: the current folder)
  // are a folder the file is read beneath, never through a link out of it
  // (for names that come from the archive, not from the user).
  int32_t beneath = -1;
  // Set for a member that replaces an entry: that entry's name fields,
  // written as they were (storedName, its name as shown, may re-encode to
  // other bytes: another encoding, bytes that decode in none).
  std::shared_ptr<const StoredName> keptName = nullptr;
};

struct PlanStep {
  enum class Kind { Keep, Replace, Add };
  Kind kind = Kind::Keep;
  size_t entry = 0;   // Keep, Replace: index into the old archive's entries
  size_t member = 0;  // Replace, Add: index into RewritePlan::members
};

// New members given one at a time, written after the plan's steps: a
// command that adds a tree then holds the files it is at, not one member
// per file.
class MemberStream {
 public:
  virtual ~MemberStream() = default;
  // The next member into *m, or *end once there are no more. Asked in
  // order, on the thread that runs the rewrite, and not again after the end
  // or an error; an error stops the rewrite, which then writes nothing.
  virtual Status next(NewMember* m, bool* end) = 0;
  // Told, before the first next(), of the temporary file the new archive is
  // written to: a walk that meets it (the archive lies in the tree being
  // added) must leave it out, as it leaves out the archive itself.
  virtual void writingTo(const FileIdentity& temporary) { (void)temporary; }
  // Asked when a member it gave failed before any byte of it was written
  // (its file could not be opened, or looked at): true leaves the member
  // out and the rewrite goes on, false fails the rewrite with why.
  virtual bool leaveOut(const NewMember& m, const Error& why) {
    (void)m;
    (void)why;
    return false;
  }
};

struct RewritePlan {
  // In the order of the new archive. An old entry that no step names is
  // deleted.
  std::vector<PlanStep> steps;
  // What the Replace and Add steps make, apart from the steps, so that a
  // plan of many kept entries stays small and the files a command found
  // become the members without a copy. A member no step names is unused.
  std::vector<NewMember> members;

  // When set, the members it gives follow the steps' entries, in its order.
  MemberStream* added = nullptr;

  const NewMember& memberOf(const PlanStep& s) const { return members[s.member]; }

  // False when the new archive would hold exactly the old entries.
  bool changes(size_t oldEntryCount) const {
    if (added) return true;
    if (steps.size() != oldEntryCount) return true;
    for (const PlanStep& s : steps)
      if (s.kind != PlanStep::Kind::Keep) return true;
    return false;
  }
};

// How new members are written.
struct MemberFormat {
  std::string method = "-lh5-";  // -lh0- -lh5- -lh6- -lh7-
  int headerLevel = 2;
};

}  // namespace lzh
