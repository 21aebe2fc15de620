#include "archive/file_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace lzh {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int openWithoutLinks(int dirfd, const std::string& rel, int flags) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= rel.size();) {
    const size_t end = std::min(rel.find('/', start), rel.size());
    if (end > start) parts.push_back(rel.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) return ::openat(dirfd, ".", flags | O_CLOEXEC);
  Fd at{::dup(dirfd)};
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == "..") {
      errno = EXDEV;
      return -1;
    }
    const int next = ::openat(at.fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      struct stat st;
      if (::fstatat(at.fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = EXDEV;
      return -1;
    }
    ::close(at.fd);
    at.fd = next;
  }
  const int fd = ::openat(at.fd, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) errno = EXDEV;
  return fd;
}

int openBeneath(const std::string& base, const std::string& rel, int flags) {
  Fd dir{::open(base.empty() ? "." : base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return -1;
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  // EAGAIN: a rename elsewhere raced the lookup; it may simply be tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    fd = ::syscall(SYS_openat2, dir.fd, rel.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  if (fd >= 0) return static_cast<int>(fd);
  // No openat2 (an older kernel, or a filter that forbids it).
  if (errno == ENOSYS || errno == EPERM || errno == E2BIG) return openWithoutLinks(dir.fd, rel, flags);
  return -1;
}

}  // namespace lzh
