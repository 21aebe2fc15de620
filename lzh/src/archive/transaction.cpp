#include "lzh/work_meter.h"
#include "archive/transaction.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "archive/temporary_files.h"

namespace lzh {
namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t gCaughtSignal = 0;

void onSignal(int sig) { gCaughtSignal = sig; }

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

FileIdentity identityOf(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<uint64_t>(st.st_size);
  id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.mode = st.st_mode;
  id.owner = st.st_uid;
  id.group = st.st_gid;
  return id;
}

Result<FileIdentity> identifyFd(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return makeError(ErrorCode::Io, std::string("cannot stat: ") + std::strerror(errno));
  return identityOf(st);
}

Result<FileIdentity> identifyPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return FileIdentity{};
    Error e = makeError(ErrorCode::Io, std::string("cannot stat: ") + std::strerror(errno));
    e.archive = path;
    return e;
  }
  return identityOf(st);
}

// Guards may overlap (a rewrite's lock wait and another thread's
// transaction): the first installs the handlers, the last puts the earlier
// ones back and lets a caught signal do what it was sent to do.
std::mutex InterruptGuard::mutex_;
int InterruptGuard::depth_ = 0;
struct sigaction InterruptGuard::saved_[3];

InterruptGuard::InterruptGuard() {
  std::lock_guard lock(mutex_);
  if (depth_++ > 0) return;
  gCaughtSignal = 0;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) {
    ::sigaction(kSignals[i], nullptr, &saved_[i]);
    // A signal the process ignores (nohup, a background job) stays ignored.
    if (saved_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &sa, nullptr);
  }
}

InterruptGuard::~InterruptGuard() {
  std::lock_guard lock(mutex_);
  if (--depth_ > 0) return;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
  // The temporary file is gone by now; let the signal do what it was sent
  // to do.
  if (int sig = gCaughtSignal) {
    gCaughtSignal = 0;
    ::raise(sig);
  }
}

bool InterruptGuard::interrupted() { return gCaughtSignal != 0 || workStopRequested(); }

ArchiveTransaction::~ArchiveTransaction() { abandon(); }

void ArchiveTransaction::abandon() {
  if (fd_ >= 0) {
    io_.close(fd_);
    fd_ = -1;
  }
  if (!committed_ && !tempPath_.empty()) io_.unlink(tempPath_);
  tempPath_.clear();
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

Status ArchiveTransaction::fail(const char* what) const {
  Error e = makeError(ErrorCode::Io, std::string(what) + ": " + std::strerror(errno));
  e.archive = archivePath_;
  return e;
}

Status ArchiveTransaction::checkInterrupt() const {
  if (!InterruptGuard::interrupted()) return {};
  Error e = makeError(ErrorCode::Interrupted, gCaughtSignal != 0 ? "stopped by a signal; the archive is unchanged"
                                                                  : "stopped on request; the archive is unchanged");
  e.archive = archivePath_;
  return e;
}

Status ArchiveTransaction::begin(const std::string& archivePath, const FileIdentity& original) {
  archivePath_ = archivePath;
  folder_ = folderOf(archivePath);
  original_ = original;
  buffer_.reserve(kBufferSize);
  // Private until commit gives it the original's mode; a new archive gets
  // the usual mode under the umask.
  mode_t mode = original.exists ? 0600 : 0666;
  // The file is locked from its creation to the end of the rewrite (through
  // a second descriptor, so that closing the first before the rename keeps
  // it): a clean-up beside the archive then tells it from a killed
  // rewrite's leftover. No lock on the folder is needed for the moment
  // between the two (lockTemporary), and none is taken: whoever may read
  // the folder could hold that for as long as they like.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = folder_ + "/" + temporaryName();
    fd_ = io_.createExclusive(path, mode);
    if (fd_ < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lockFd_ < 0 || lockTemporary(lockFd_, AT_FDCWD, path)) {
      tempPath_ = path;
      return {};
    }
    // A clean-up took it for a leftover and removes it.
    ::close(lockFd_);
    lockFd_ = -1;
    io_.close(fd_);
    fd_ = -1;
  }
  return fail(("cannot create a temporary file in " + folder_).c_str());
}

Status ArchiveTransaction::flush() {
  if (buffer_.empty()) return {};
  if (io_.write(fd_, buffer_.data(), buffer_.size()) < 0) return fail("cannot write the new archive");
  written_ += buffer_.size();
  buffer_.clear();
  return {};
}

Status ArchiveTransaction::write(const void* buf, size_t n) {
  if (Status s = checkInterrupt(); !s) return s;
  if (WorkMeter* m = activeWorkMeter()) m->add(n);
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    if (buffer_.size() == kBufferSize) {
      if (Status s = flush(); !s) return s;
    }
    size_t take = std::min(n, kBufferSize - buffer_.size());
    buffer_.insert(buffer_.end(), p, p + take);
    p += take;
    n -= take;
  }
  return {};
}

Status ArchiveTransaction::copyFrom(int fd, uint64_t offset, uint64_t n) {
  if (Status s = flush(); !s) return s;
  // In slices, so that a signal is noticed during a long copy, and so that
  // each slice goes to disk while the next is copied: commit's fsync then
  // waits for little more than the last slice.
  constexpr uint64_t kSlice = 8 << 20;
  while (n > 0) {
    if (Status s = checkInterrupt(); !s) return s;
    size_t take = static_cast<size_t>(std::min(n, kSlice));
    if (WorkMeter* m = activeWorkMeter()) m->add(take);
    if (io_.copyRange(fd, static_cast<off_t>(offset), fd_, take) < 0)
      return fail("cannot copy into the new archive");
    io_.startWriteback(fd_, static_cast<off_t>(written_), static_cast<off_t>(take));
    written_ += take;
    offset += take;
    n -= take;
  }
  return {};
}

void ArchiveTransaction::preallocate(uint64_t n) { io_.preallocate(fd_, static_cast<off_t>(n)); }

void ArchiveTransaction::startWriteback() { io_.startWriteback(fd_, 0, static_cast<off_t>(written_)); }

Status ArchiveTransaction::patch(uint64_t offset, const void* buf, size_t n) {
  if (Status s = flush(); !s) return s;
  if (io_.pwrite(fd_, buf, n, static_cast<off_t>(offset)) < 0) return fail("cannot write the new archive");
  return {};
}

Status ArchiveTransaction::truncate(uint64_t offset) {
  if (Status s = flush(); !s) return s;
  if (io_.truncate(fd_, static_cast<off_t>(offset)) < 0 ||
      ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
    return fail("cannot truncate the new archive");
  written_ = offset;
  return {};
}

Status ArchiveTransaction::commit() {
  if (Status s = checkInterrupt(); !s) return s;
  if (Status s = flush(); !s) return s;
  if (original_.exists) {
    if (io_.fchmod(fd_, original_.mode & 07777) < 0) return fail("cannot set the new archive's mode");
    // Only root can give the file back to another owner; a failure leaves
    // it with the caller, which is what a new file would get anyway.
    if (original_.owner != ::geteuid() || original_.group != ::getegid())
      (void)!::fchown(fd_, original_.owner, original_.group);
  }
  if (io_.fsync(fd_) < 0) return fail("cannot flush the new archive to disk");
  int fd = fd_;
  fd_ = -1;
  if (io_.close(fd) < 0) return fail("cannot close the new archive");
  if (Status s = checkInterrupt(); !s) return s;

  Result<FileIdentity> now = identifyPath(archivePath_);
  if (!now) return now.error();
  if (!now->sameFile(original_)) {
    Error e = makeError(ErrorCode::ArchiveChanged,
                        original_.exists ? "the archive changed on disk since it was read; nothing was written"
                                         : "another program created the archive meanwhile; nothing was written");
    e.archive = archivePath_;
    return e;
  }
  if (io_.rename(tempPath_, archivePath_, !original_.exists) < 0) {
    if (errno == EEXIST) {
      Error e = makeError(ErrorCode::ArchiveChanged,
                          "another program created the archive meanwhile; nothing was written");
      e.archive = archivePath_;
      return e;
    }
    return fail("cannot replace the archive");
  }
  committed_ = true;
  tempPath_.clear();
  if (io_.syncDirectory(folder_) < 0)
    return fail("the archive was written, but its folder could not be flushed to disk");
  return {};
}

}  // namespace lzh
