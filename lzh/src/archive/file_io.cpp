#include "archive/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace lzh {
namespace {

// Writes all n bytes, at the file position (offset < 0) or at offset;
// retries short writes and EINTR.
ssize_t writeAll(int fd, const void* buf, size_t n, off_t offset) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = offset < 0 ? ::write(fd, p + done, n - done)
                           : ::pwrite(fd, p + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(n);
}

class SystemFileIo final : public FileIo {
 public:
  int createExclusive(const std::string& path, mode_t mode) override {
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
  }

  ssize_t write(int fd, const void* buf, size_t n) override { return writeAll(fd, buf, n, -1); }
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    return writeAll(fd, buf, n, offset);
  }

  ssize_t copyRange(int inFd, off_t inOffset, int outFd, size_t n) override {
    size_t done = 0;
    bool kernelCopy = true;
    std::vector<char> buf;
    while (done < n) {
      if (kernelCopy) {
        off_t in = inOffset + static_cast<off_t>(done);
        ssize_t r = ::copy_file_range(inFd, &in, outFd, nullptr, n - done, 0);
        if (r > 0) {
          done += static_cast<size_t>(r);
          continue;
        }
        if (r == 0) {
          errno = EIO;  // the source ended early
          return -1;
        }
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return -1;
        kernelCopy = false;
      }
      if (buf.empty()) buf.resize(1 << 20);
      size_t want = std::min(buf.size(), n - done);
      ssize_t r = ::pread(inFd, buf.data(), want, inOffset + static_cast<off_t>(done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) {
        errno = EIO;
        return -1;
      }
      if (write(outFd, buf.data(), static_cast<size_t>(r)) < 0) return -1;
      done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(n);
  }

  int truncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }

  int fsync(int fd) override {
    int r;
    do r = ::fsync(fd);
    while (r < 0 && errno == EINTR);
    return r;
  }

  int close(int fd) override { return ::close(fd); }

  int rename(const std::string& from, const std::string& to, bool noReplace) override {
    if (!noReplace) return ::rename(from.c_str(), to.c_str());
    int r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r == 0 || (errno != EINVAL && errno != ENOSYS)) return r;
    // File systems without RENAME_NOREPLACE: a hard link fails when the
    // target exists, which is the same guarantee.
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
  }

  void preallocate(int fd, off_t n) override { (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, n); }

  void startWriteback(int fd, off_t offset, off_t n) override {
    (void)::sync_file_range(fd, offset, n, SYNC_FILE_RANGE_WRITE);
  }

  int unlink(const std::string& path) override { return ::unlink(path.c_str()); }

  int syncDirectory(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = fsync(fd);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return r;
  }
};

}  // namespace

FileIo& systemFileIo() {
  static SystemFileIo io;
  return io;
}

}  // namespace lzh
