#include "archive/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace lzh {

std::string temporaryName() {
  static std::mutex mutex;
  static std::mt19937_64 gen{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  uint64_t n;
  {
    std::lock_guard lock(mutex);
    n = gen();
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, ".lzh-%016llx.tmp", static_cast<unsigned long long>(n));
  return buf;
}

bool isTemporaryName(const char* n) {
  constexpr size_t kLen = 5 + 16 + 4;
  if (std::strlen(n) != kLen || std::strncmp(n, ".lzh-", 5) != 0 || std::strcmp(n + 21, ".tmp") != 0)
    return false;
  for (int i = 5; i < 21; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(n[i])) || std::isupper(static_cast<unsigned char>(n[i])))
      return false;
  return true;
}

bool lockTemporary(int fd, int dirfd, const std::string& name) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;  // a clean-up holds it
  struct stat held, there;
  return ::fstat(fd, &held) == 0 && ::fstatat(dirfd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

void removeStaleTemporaries(int dirfd) {
  // A descriptor of its own: a scan moves the position of the one it reads.
  const int scan = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;
  DIR* d = ::fdopendir(scan);
  if (!d) {
    ::close(scan);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d))
    if (isTemporaryName(e->d_name)) stale.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : stale) {
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, there;
    // Locked: a live process is writing it. The lock is taken before the
    // name is checked, so that a file made under this name a moment ago,
    // and not yet locked by its maker, is the one removed: its maker then
    // finds its name gone (lockTemporary) and takes another.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirfd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == held.st_dev &&
        there.st_ino == held.st_ino)
      ::unlinkat(dirfd, name.c_str(), 0);
    ::close(fd);
  }
}

void removeStaleTemporariesBeside(const std::string& archivePath) {
  const size_t slash = archivePath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : archivePath.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  removeStaleTemporaries(fd);
  ::close(fd);
}

}  // namespace lzh
