// The archive a rewrite starts from, opened and locked, its entries walked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/file_io.h"
#include "archive/old_entries.h"
#include "archive/transaction.h"
#include "lzh/archive_reader.h"
#include "lzh/error.h"

namespace lzh {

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
  // A header the walk finds damaged without being stopped (a header CRC or
  // checksum that fails) is kept in headerDamage(). With checkKept, the
  // data check of the entries a rewrite will keep starts with the walk (see
  // keptCheck()), on checkThreads threads (0: one per processor the process
  // may use, at most KeptDataCheck::kMaxThreads); without it no kept entry
  // is decoded, and a rewrite costs what it changes. names: how the names
  // are read (the read-back of the new archive reads them so too).
  static Result<RewriteSource> open(const std::string& path, int lockWaitMs = 10000, bool checkKept = false,
                                    unsigned checkThreads = 0, NameEncoding names = NameEncoding::Auto);
  NameEncoding nameEncoding() const { return names_; }

  RewriteSource(RewriteSource&& o) noexcept;
  RewriteSource& operator=(RewriteSource&&) = delete;
  RewriteSource(const RewriteSource&) = delete;
  ~RewriteSource();

  bool exists() const { return exists_; }
  // Empty when the archive does not exist.
  const OldEntries& entries() const { return *entries_; }
  // The check of the old entries' data, begun while they were walked; null
  // when the archive does not exist or no check was asked for. A rewrite
  // tells it what it keeps (keepOnly) and takes its notes (finish).
  KeptDataCheck* keptCheck() const { return check_.get(); }
  // The entries whose header the walk found damaged, and how, in walk
  // order.
  const std::vector<std::pair<size_t, Error>>& headerDamage() const { return headerDamage_; }
  const std::string& path() const { return path_; }  // symbolic links resolved
  const FileIdentity& identity() const { return identity_; }
  int fd() const { return fd_; }
  // As ArchiveReader tells them of the old archive (0 when it does not
  // exist).
  uint64_t sfxPrefixSize() const { return prefix_; }
  uint64_t membersEnd() const { return membersEnd_; }
  uint64_t fileSize() const { return identity_.size; }
  // The archive's other names (hard links): the rename replaces this name
  // alone, and they go on naming the old archive.
  uint64_t otherNames() const { return otherNames_; }

 private:
  RewriteSource() = default;
  std::string path_;
  NameEncoding names_ = NameEncoding::Auto;
  bool exists_ = false;
  // On the heap: the check's threads read them while the source moves.
  std::unique_ptr<OldEntries> entries_ = std::make_unique<OldEntries>();
  std::unique_ptr<KeptDataCheck> check_;
  std::vector<std::pair<size_t, Error>> headerDamage_;
  FileIdentity identity_;
  uint64_t prefix_ = 0;
  uint64_t membersEnd_ = 0;
  uint64_t otherNames_ = 0;
  int fd_ = -1;
};

}  // namespace lzh
