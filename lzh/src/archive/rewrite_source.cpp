#include "archive/rewrite_source.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "archive/kept_data_check.h"
#include "archive/temporary_files.h"
#include "archive/transaction.h"
#include "format/path_rules.h"
#include "lzh/archive_reader.h"

namespace lzh {
namespace {

// Waits up to waitMs for an exclusive flock on fd: 0, or -1 with errno
// EWOULDBLOCK when another holder kept it, EINTR when SIGINT, SIGTERM or
// SIGHUP came (the caller holds an InterruptGuard), or another errno when
// the file system has no such locks. The lock is tried in turns rather
// than waited for in flock(), so that a signal ends the wait at once.
int lockWithin(int fd, int waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  int pauseMs = 1;
  for (;;) {
    if (InterruptGuard::interrupted()) {
      errno = EINTR;
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return -1;
    if (std::chrono::steady_clock::now() >= until) {
      errno = EWOULDBLOCK;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    pauseMs = std::min(pauseMs * 2, 50);
  }
}

std::string waitText(int ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

bool samePlace(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<RewriteSource> RewriteSource::open(const std::string& path, int lockWaitMs, bool checkKept,
                                          unsigned checkThreads, NameEncoding names) {
  RewriteSource src;
  src.path_ = path;
  src.names_ = names;
  struct stat lst;
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // Replace the file the link points to, not the link.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
      const int err = errno;
      char to[4096];
      ssize_t n = ::readlink(path.c_str(), to, sizeof to - 1);
      const std::string target = n > 0 ? printableName(std::string_view(to, static_cast<size_t>(n))) : "?";
      Error e = err == ENOENT
                    ? makeError(ErrorCode::ArchiveMissing, "the archive is a symbolic link to " + target +
                                                               ", which does not exist; nothing was written")
                    : makeError(ErrorCode::Io,
                                "cannot follow the symbolic link to " + target + ": " + std::strerror(err));
      e.archive = path;
      return e;
    }
    src.path_ = real;
    std::free(real);
  }
  bool locked = false;
  // Ctrl-C ends the wait; the signal then does what it was sent to do once
  // the guard ends, nothing having been written.
  std::optional<InterruptGuard> interrupts(std::in_place);
  // One wait for the whole: an archive replaced again and again cannot
  // keep the loop below going.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMs);
  auto msLeft = [&until] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
  };
  for (;;) {
    src.fd_ = ::open(src.path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (src.fd_ < 0) {
      if (errno == ENOENT) return src;
      Error e = makeError(ErrorCode::Io, std::string("cannot open: ") + std::strerror(errno));
      e.archive = path;
      return e;
    }
    struct stat held, now;
    if (::fstat(src.fd_, &held) != 0 || !S_ISREG(held.st_mode)) break;  // reported below
    if (lockWithin(src.fd_, msLeft()) != 0) {
      if (errno == EINTR) {
        Error e = makeError(ErrorCode::Interrupted,
                            "stopped by a signal while waiting for the archive's lock; nothing was written");
        e.archive = path;
        return e;
      }
      if (errno != EWOULDBLOCK) break;  // no locks here: go on as before
      Error e = makeError(ErrorCode::ArchiveChanged,
                          "another program holds a lock on the archive (a rewrite, or a program reading it) "
                          "and did not let go within " +
                              waitText(lockWaitMs) + "; nothing was written");
      e.archive = path;
      return e;
    }
    // A rewrite that held the lock before may have renamed a new archive
    // over the one locked here: then that one is what to read.
    if (::stat(src.path_.c_str(), &now) == 0 && samePlace(held, now)) {
      locked = true;
      break;
    }
    ::close(src.fd_);
    src.fd_ = -1;
    if (msLeft() == 0) {
      Error e = makeError(ErrorCode::ArchiveChanged, "the archive kept being replaced; nothing was written");
      e.archive = path;
      return e;
    }
  }
  interrupts.reset();
  Result<FileIdentity> id = identifyFd(src.fd_);
  if (!id) return id.error();
  src.identity_ = *id;
  struct stat links;
  if (::fstat(src.fd_, &links) == 0 && links.st_nlink > 1) src.otherNames_ = links.st_nlink - 1;
  if (!S_ISREG(src.identity_.mode)) {
    Error e = makeError(ErrorCode::NotAnArchive, S_ISDIR(src.identity_.mode)
                                                     ? "a folder, not a file"
                                                     : "not a regular file (a FIFO or a device)");
    e.archive = path;
    return e;
  }
  // Taking away write permission is how an owner marks a file as not to be
  // changed; the rename needs only the folder's permission, so the file's
  // own is checked here.
  if (::access(src.path_.c_str(), W_OK) != 0) {
    Error e =
        makeError(ErrorCode::Io, std::string("the archive is write-protected: ") + std::strerror(errno));
    e.archive = path;
    return e;
  }
  if (locked) removeStaleTemporariesBeside(src.path_);
  // One entry at a time into the compact list: the reader's own list would
  // hold every entry's strings as well.
  Result<ArchiveReader> reader = ArchiveReader::openStream(src.path_, src.names_);
  if (!reader) return reader.error();
  if (reader->fileSize() != src.identity_.size || reader->fileMtimeNs() != src.identity_.mtimeNs) {
    Error e = makeError(ErrorCode::ArchiveChanged, "the archive changed while it was read");
    e.archive = path;
    return e;
  }
  // The kept entries' data, when it is to be checked, is checked from the
  // first entry walked on, on the processors the walk leaves free.
  if (checkKept) src.check_ = std::make_unique<KeptDataCheck>(*src.entries_, src.fd_, src.path_, checkThreads);
  std::optional<Error> walkError;
  std::string longHeader;
  while (const Entry* e = reader->next()) {
    // The header's bytes are digested where the walk read them, so that
    // the read-back of what is copied need not read them again.
    std::string_view header = reader->heldHeader(*e);
    if (header.size() != e->headerSize) {
      longHeader.resize(static_cast<size_t>(e->headerSize));
      const long got = reader->readAt(e->headerOffset, longHeader.data(), longHeader.size());
      if (got != static_cast<long>(longHeader.size())) {
        // Short: the file lost the header the walk had just read.
        walkError = got < 0 ? makeError(ErrorCode::Io, std::string("cannot read: ") + std::strerror(errno))
                            : makeError(ErrorCode::ArchiveChanged, "the archive changed while it was read");
        walkError->archive = src.path_;
        break;
      }
      header = longHeader;
    }
    if (!src.entries_->push_back(*e, headerDigest(header.data(), header.size()))) {
      walkError = makeError(ErrorCode::TooLarge, "too many entries");
      walkError->archive = src.path_;
      break;
    }
    // A damaged header the walk could go past: its entry is copied as it
    // is, and the rewrite says so.
    if (e->headerError != ErrorCode::Ok && e->headerError != ErrorCode::TruncatedData)
      src.headerDamage_.emplace_back(src.entries_->size() - 1, makeError(e->headerError, e->headerErrorDetail));
    if (src.check_ && src.entries_->size() % KeptDataCheck::kBatch == 0) src.check_->added();
  }
  if (src.check_) src.check_->walkEnded();
  if (!walkError) walkError = reader->walkError();
  if (walkError && walkError->code == ErrorCode::ArchiveChanged) return *walkError;
  if (walkError) {
    Error e = *walkError;
    e.detail = (e.detail.empty() ? "" : e.detail + "; ") +
               std::string("the archive is damaged and is not rewritten, so that no entry is lost");
    return e;
  }
  src.exists_ = true;
  src.prefix_ = reader->sfxPrefixSize();
  src.membersEnd_ = reader->membersEnd();
  return src;
}

RewriteSource::RewriteSource(RewriteSource&& o) noexcept
    : path_(std::move(o.path_)),
      names_(o.names_),
      exists_(o.exists_),
      entries_(std::move(o.entries_)),
      check_(std::move(o.check_)),
      headerDamage_(std::move(o.headerDamage_)),
      identity_(o.identity_),
      prefix_(o.prefix_),
      membersEnd_(o.membersEnd_),
      otherNames_(o.otherNames_),
      fd_(o.fd_) {
  o.fd_ = -1;
}

RewriteSource::~RewriteSource() {
  // The check reads through fd_: it ends first.
  check_.reset();
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace lzh
