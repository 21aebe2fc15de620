// The file operations a rewrite performs on its temporary file and on the
// archive's folder, behind one interface so that tests can make any single
// step fail. Each call returns what the system call returns (-1 with errno
// set on failure).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace lzh {

class FileIo {
 public:
  virtual ~FileIo() = default;
  // open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)
  virtual int createExclusive(const std::string& path, mode_t mode) = 0;
  // Writes all n bytes (retrying short writes); n or -1.
  virtual ssize_t write(int fd, const void* buf, size_t n) = 0;
  // Writes all n bytes at offset; n or -1.
  virtual ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) = 0;
  // Copies exactly n bytes from inFd at inOffset to outFd's position
  // (copy_file_range, falling back to a buffer); n or -1 (EIO when inFd
  // ends early).
  virtual ssize_t copyRange(int inFd, off_t inOffset, int outFd, size_t n) = 0;
  virtual int truncate(int fd, off_t size) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  // rename(from, to); with noReplace it fails with EEXIST when to exists.
  virtual int rename(const std::string& from, const std::string& to, bool noReplace) = 0;
  virtual int unlink(const std::string& path) = 0;
  // Reserves disk space for the file's first n bytes without changing its
  // size, so that writing them need not allocate as it goes. A hint:
  // failures are ignored (a full disk shows at the writes).
  virtual void preallocate(int fd, off_t n) = 0;
  // Starts writing [offset, offset + n) to disk without waiting, so that the
  // final fsync has less left to do. A hint: failures are ignored.
  virtual void startWriteback(int fd, off_t offset, off_t n) = 0;
  // Opens the folder and fsyncs it, so that a rename in it is on disk.
  virtual int syncDirectory(const std::string& dir) = 0;
};

// The real file system.
FileIo& systemFileIo();

}  // namespace lzh
