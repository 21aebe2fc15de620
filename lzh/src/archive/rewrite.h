// Executing a rewrite plan through one ArchiveTransaction: the
// self-extracting prefix and kept entries are copied verbatim, new members
// are compressed (stored when that is not smaller), every new member is
// decoded again from the finished temporary file and its CRC compared, and
// only then does the new archive replace the old one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/file_io.h"
#include "archive/rewrite_plan.h"
#include "archive/transaction.h"
#include "lzh/archive_reader.h"
#include "lzh/command.h"
#include "lzh/error.h"

namespace lzh {

// One entry of the archive a rewrite starts from: what the plan, the copy
// and the check of copied data need of it. A rewrite holds one per entry
// of the old archive, so none of an Entry's strings are kept (its name
// lies in OldEntries' own buffer).
struct OldEntry {
  uint64_t headerOffset = 0;
  uint64_t dataOffset = 0;
  uint64_t packedSize = 0;
  uint64_t originalSize = 0;
  int64_t mtime = 0;
  uint64_t nameAt = 0;  // in OldEntries' names
  uint32_t nameSize = 0;
  uint16_t crc = 0;
  uint8_t headerLevel = 0;
  uint8_t osId = 0;
  char method[5] = {};
  bool hasCrc = true;
  bool isDirectory = false;
  bool isSymlink = false;

  uint64_t endOffset() const { return dataOffset + packedSize; }
  std::string_view methodName() const { return {method, sizeof method}; }
};

// The old archive's entries in walk order, in blocks, so that growing the
// list never moves an entry: the check of kept data reads the entries
// the walk has added while it adds more (size() and operator[] may be
// used from other threads for the entries below size(); name() and
// firstNamed() only once the list is complete).
class OldEntries {
 public:
  // As many as a reader that keeps them all accepts.
  static constexpr size_t kMaxEntries = 1000000;

  OldEntries();
  size_t size() const { return count_.load(std::memory_order_acquire); }
  const OldEntry& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  std::string_view name(size_t i) const {
    const OldEntry& e = (*this)[i];
    return {names_.data() + e.nameAt, e.nameSize};
  }
  // The first entry named name, or npos. The first call builds an index
  // of the names (at most 8 bytes an entry); not for several threads at
  // once.
  size_t firstNamed(std::string_view name) const;
  static constexpr size_t npos = static_cast<size_t>(-1);

  // False (and nothing added) once kMaxEntries are there.
  bool push_back(const Entry& e);
  // Everything an entry's data check needs, in a form the decoders take.
  // `into` is reused from one call to the next, so that checking many
  // entries allocates nothing per entry; its name is left empty.
  void asEntry(size_t i, Entry& into) const;

 private:
  static constexpr size_t kBlock = 4096;
  static constexpr size_t kMaxBlocks = (kMaxEntries + kBlock - 1) / kBlock;
  std::unique_ptr<std::unique_ptr<OldEntry[]>[]> blocks_;  // kMaxBlocks, filled as needed
  std::atomic<size_t> count_{0};
  std::string names_;
  mutable std::vector<uint32_t> index_;  // open addressing: entry + 1, 0 empty
};

class KeptDataCheck;  // archive/kept_data_check.h

// The archive a rewrite starts from: its walked entries, and a descriptor
// of the very file they came from, for the verbatim copies and the check
// that nothing changed it meanwhile.
class RewriteSource {
 public:
  // A missing archive is fine when creating: exists() is then false. A
  // damaged archive (a header that stops the walk) is refused, since the
  // members behind the damage would be lost.
  //
  // An existing archive is locked (flock, exclusive) before its first byte
  // is read, and stays locked until the source is destroyed, after the
  // rewrite's rename: two rewrites of one archive take turns, and the second
  // reads what the first wrote. Under the lock the path must still name the
  // file that was locked (a finished rewrite renamed a new one in); if not,
  // the new one is opened and locked. A lock not had within lockWaitMs is
  // ArchiveChanged. Stale temporary files of killed rewrites beside the
  // archive are removed under the lock.
  //
  // The data check of the entries a rewrite will keep starts with the walk
  // (see keptCheck()), on checkThreads threads (0: one per processor the
  // process may use).
  static Result<RewriteSource> open(const std::string& path, int lockWaitMs = 10000,
                                    unsigned checkThreads = 0);

  RewriteSource(RewriteSource&& o) noexcept;
  RewriteSource& operator=(RewriteSource&&) = delete;
  RewriteSource(const RewriteSource&) = delete;
  ~RewriteSource();

  bool exists() const { return exists_; }
  // Empty when the archive does not exist.
  const OldEntries& entries() const { return *entries_; }
  // The check of the old entries' data, begun while they were walked; null
  // when the archive does not exist. A rewrite tells it what it keeps
  // (keepOnly) and takes its notes (finish).
  KeptDataCheck* keptCheck() const { return check_.get(); }
  const std::string& path() const { return path_; }  // symbolic links resolved
  const FileIdentity& identity() const { return identity_; }
  int fd() const { return fd_; }
  // As ArchiveReader tells them of the old archive (0 when it does not
  // exist).
  uint64_t sfxPrefixSize() const { return prefix_; }
  uint64_t membersEnd() const { return membersEnd_; }
  uint64_t fileSize() const { return identity_.size; }

 private:
  RewriteSource() = default;
  std::string path_;
  bool exists_ = false;
  // On the heap: the check's threads read them while the source moves.
  std::unique_ptr<OldEntries> entries_ = std::make_unique<OldEntries>();
  std::unique_ptr<KeptDataCheck> check_;
  FileIdentity identity_;
  uint64_t prefix_ = 0;
  uint64_t membersEnd_ = 0;
  int fd_ = -1;
};

// progress, when given, receives "NAME NN%" lines for long members.
Status executeRewrite(const RewriteSource& source, const RewritePlan& plan, const MemberFormat& format,
                      FileIo& io, CommandOutput* progress);

}  // namespace lzh
