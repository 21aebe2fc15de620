// What the parts of the Extractor share: descriptors closed on every
// road, paths as parts, and times for the system calls.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "io/stream.h"

namespace lzh::extract_detail {

constexpr uint16_t kPermMask = 0777;  // no setuid, setgid or sticky bit

class FdOutStream : public OutStream {
 public:
  explicit FdOutStream(int fd) : fd_(fd) {}
  bool write(const void* buf, size_t n) override {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error_ = w < 0 ? errno : ENOSPC;
        return false;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  // The errno of the write that failed, 0 while none did.
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; 0 or -1 with errno, as close(2). A delayed write error
  // (a full disk, a network file system) can show only here.
  int close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// The umask without changing it: setting it to read it back would, for an
// instant, give files another thread creates the wrong mode.
unsigned currentUmask();
std::string joinParts(const std::vector<std::string>& parts, size_t count);
// A failed chown that says the file system cannot hold another owner
// (vfat, some network file systems): the file keeps the extracting user
// as its owner rather than being lost.
inline bool ownersUnsupported(int err) { return err == EPERM || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP; }
struct timespec stamp(int64_t s, uint32_t ns);

}  // namespace lzh::extract_detail
