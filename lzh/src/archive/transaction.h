// One rewrite of an archive file, all or nothing.
//
// The new archive is written into a temporary file created with O_EXCL in
// the archive's own folder (so the final rename stays on one file system).
// Every write is checked; commit() flushes the file to disk, closes it
// (checking that too), gives it the original's mode and owner, refuses when
// the archive on disk is no longer the file the rewrite read, renames it
// over the archive and fsyncs the folder. Until the rename, any failure, an
// abandoned transaction and SIGINT/SIGTERM/SIGHUP remove the temporary file
// and leave the archive untouched.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "archive/file_io.h"
#include "lzh/error.h"

namespace lzh {

// What a rewrite knows of the archive file it read: a later change on disk
// (another program saving it, a copy over it) shows in one of these.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool exists = false;  // last, where it costs no padding: a plan holds one per file

  bool sameFile(const FileIdentity& o) const {
    return exists == o.exists &&
           (!exists || (device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs));
  }
};

FileIdentity identityOf(const struct stat& st);
// The identity of an open file, or of a path (exists = false when there is
// nothing at the path).
Result<FileIdentity> identifyFd(int fd);
Result<FileIdentity> identifyPath(const std::string& path);

// While alive, SIGINT, SIGTERM and SIGHUP only set a flag; the destructor
// restores the previous handlers and delivers a caught signal again (of
// overlapping guards, the last one to end).
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  static bool interrupted();

 private:
  static std::mutex mutex_;
  static int depth_;
  static struct sigaction saved_[3];
};

class ArchiveTransaction {
 public:
  explicit ArchiveTransaction(FileIo& io) : io_(io) {}
  ~ArchiveTransaction();  // abandons an uncommitted transaction
  ArchiveTransaction(const ArchiveTransaction&) = delete;
  ArchiveTransaction& operator=(const ArchiveTransaction&) = delete;

  // Creates the temporary file beside archivePath; original is what the
  // caller read (exists = false when creating a new archive).
  Status begin(const std::string& archivePath, const FileIdentity& original);

  Status write(const void* buf, size_t n);
  // Copies n bytes of another file verbatim, in the kernel where it can.
  Status copyFrom(int fd, uint64_t offset, uint64_t n);
  // Reserves disk space for the first n bytes the new archive will hold.
  void preallocate(uint64_t n);
  // Starts writing everything written so far to disk, without waiting.
  void startWriteback();
  // Overwrites bytes already written (a header whose sizes are known only
  // after its data).
  Status patch(uint64_t offset, const void* buf, size_t n);
  // Drops everything from offset on; later writes continue there.
  Status truncate(uint64_t offset);
  // Bytes written so far.
  uint64_t position() const { return written_ + buffer_.size(); }
  // Makes everything written visible to a reader of tempPath().
  Status flush();
  const std::string& tempPath() const { return tempPath_; }
  // Fails with Interrupted once a signal arrived.
  Status checkInterrupt() const;

  Status commit();

 private:
  Status fail(const char* what) const;  // an Io error from errno
  void abandon();

  FileIo& io_;
  InterruptGuard guard_;
  std::string archivePath_;
  std::string folder_;
  std::string tempPath_;
  FileIdentity original_;
  int fd_ = -1;
  int lockFd_ = -1;  // a second descriptor of the temporary file, holding its lock
  bool committed_ = false;
  uint64_t written_ = 0;
  std::vector<char> buffer_;
};

}  // namespace lzh
