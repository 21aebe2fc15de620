// How an extracted file gets its name: an unnamed file linked by its
// descriptor, linked through /proc, or (where neither works) a file under
// a temporary name renamed once its CRC matched.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/extract.h"
#include "archive/extract_files.h"
#include "archive/mac_binary.h"
#include "archive/temporary_files.h"
#include "format/path_rules.h"

namespace lzh {

using namespace extract_detail;

// Decodes the job's entry into an unnamed file of its folder and checks
// that the writes reached it. Runs on a worker: touches only the job.
void Extractor::writeUnnamed(Job& job) const {
  int fd = ::openat(job.dir->fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Another file system may be mounted here: it is asked again for the
    // next file.
    job.unnamedRefused = true;
    return;
  }
  Fd file(fd);
  if (Status s = writeContents(job.entry, fd, job.owner); !s) {
    job.status = s;
    return;
  }
  // A second descriptor keeps the file while the first is closed, so that
  // a delayed write error shows before the file has a name.
  Fd named(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (named.get() < 0 || file.close() != 0) {
    noteWriteError(errno);
    job.status = fail(ErrorCode::Io, job.entry, std::string("cannot write the file: ") + std::strerror(errno));
    return;
  }
  job.fd = named.release();
}

// Gives the unnamed file of fd the name in dirfd: 0, or -1 with errno.
int Extractor::linkUnnamed(int fd, int dirfd, const char* name) {
  // Linking the descriptor itself needs no /proc, but the system may keep
  // it to privileged processes: refused once, it is not tried again.
  if (naming_ == Naming::Best && !emptyPathRefused_) {
    if (::linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0) {
      emptyPathTried_ = true;
      return 0;
    }
    if (errno == EEXIST || emptyPathTried_) return -1;
    emptyPathRefused_ = true;
  }
  const std::string self = (naming_ == Naming::ProcMissing ? "/proc/self/no-fd/" : "/proc/self/fd/") + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dirfd, name, AT_SYMLINK_FOLLOW);
}

// Names a written job in turn.
Status Extractor::nameJob(Job& job) {
  Fd file(job.fd);
  job.fd = -1;
  const Entry& e = job.entry;
  const int dirfd = job.dir->fd;
  // An earlier entry of the same name was kept after all: this one is
  // asked about as the first of its name.
  if (replaceCheck_ && job.madeBefore && !made_.contains(job.path)) {
    job.askIfTaken = true;
    made_.insert(job.path);
  }
  Status s;
  if (!job.unnamedRefused && !job.status) return job.status;
  if (!job.unnamedRefused) {
    if (linkUnnamed(file.get(), dirfd, job.leaf.c_str()) == 0) {
      forgetLinkAt(job.path);
      return {};
    }
    if (errno == EEXIST) {
      if (job.askIfTaken && keepsExisting(e, dirfd, job.leaf)) {
        kept_ = true;  // the unnamed file goes when closed
        made_.erase(job.path);
        return {};
      }
      // A file to be replaced: the new one gets a temporary name first and
      // is renamed over it, which never writes through a link standing
      // there. It is locked before it has that name, so that a clean-up
      // never takes it for a killed extraction's leftover.
      (void)::flock(file.get(), LOCK_EX | LOCK_NB);
      std::string tmp;
      int rc = -1;
      for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
        tmp = temporaryName();
        rc = linkUnnamed(file.get(), dirfd, tmp.c_str());
        if (rc != 0 && errno != EEXIST) break;
      }
      if (rc != 0) return fail(ErrorCode::Io, e, std::string("cannot create a file: ") + std::strerror(errno));
      if (::renameat(dirfd, tmp.c_str(), dirfd, job.leaf.c_str()) != 0) {
        int err = errno;
        ::unlinkat(dirfd, tmp.c_str(), 0);
        return fail(ErrorCode::Io, e, std::string("cannot create the file: ") + std::strerror(err));
      }
      forgetLinkAt(job.path);
      return {};
    }
    // No /proc, or a file system that cannot name an unnamed file: the
    // entry is decoded again the other way, and so is every later one.
    unnamedFailed_ = true;
  }
  if (job.askIfTaken && keepsExisting(e, dirfd, job.leaf)) {
    kept_ = true;
    made_.erase(job.path);
    return {};
  }
  s = extractNamed(e, dirfd, job.leaf, job.owner);
  if (s) forgetLinkAt(job.path);
  return s;
}

// A file or link stands at leaf and the check keeps it.
bool Extractor::keepsExisting(const Entry& e, int dirfd, const std::string& leaf) const {
  struct stat there;
  return ::fstatat(dirfd, leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(there.st_mode) &&
         !replaceCheck_(e);
}

// Decodes the entry into fd and gives the file its mode and times.
Status Extractor::writeContents(const Entry& e, int fd, const Owner& owner) const {
  FdOutStream fileOut(fd);
  DataForkOut out(fileOut, e);
  if (Status s = reader_.extractTo(e, out); !s) {
    Error err = s.error();
    err.entry = printableName(e.name);
    // Why the file could not be written, not only that it could not.
    if (fileOut.error() != 0) {
      noteWriteError(fileOut.error());
      err.detail = std::string("cannot write the file: ") + std::strerror(fileOut.error());
    }
    return err;
  }
  // The owner first: a change of owner clears setuid and setgid bits.
  if (owner.any() && ::fchown(fd, owner.uid, owner.gid) != 0 && !ownersUnsupported(errno))
    return fail(ErrorCode::Io, e, std::string("cannot set the file's owner: ") + std::strerror(errno));
  struct timespec times[2] = {stamp(e.mtime, e.mtimeNanos), stamp(e.mtime, e.mtimeNanos)};
  if (::fchmod(fd, permissionsOf(e)) != 0 || (e.hasTime && ::futimens(fd, times) != 0))
    return fail(ErrorCode::Io, e, std::string("cannot set file attributes: ") + std::strerror(errno));
  return {};
}

Status Extractor::extractNamed(const Entry& e, int dirfd, const std::string& leaf, const Owner& owner) {
  std::string tmp;
  int fd = -1;
  // A name left by someone else is skipped, never reused; one a clean-up
  // took for a leftover before it was locked is left to it.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = temporaryName();
    fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
    if (fd >= 0 && !lockTemporary(fd, dirfd, tmp)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return fail(ErrorCode::Io, e, std::string("cannot create a file: ") + std::strerror(errno));
  Fd file(fd);
  auto discard = [&](Error err) {
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return err;
  };
  if (Status s = writeContents(e, fd, owner); !s) return discard(s.error());
  if (file.close() != 0) {
    noteWriteError(errno);
    return discard(fail(ErrorCode::Io, e, std::string("cannot write the file: ") + std::strerror(errno)));
  }
  if (::renameat(dirfd, tmp.c_str(), dirfd, leaf.c_str()) != 0)
    return discard(fail(ErrorCode::Io, e, std::string("cannot create the file: ") + std::strerror(errno)));
  return {};
}

}  // namespace lzh
