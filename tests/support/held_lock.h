// Another process holding a flock on a file or folder, as a second
// instance, a reader or someone else's `flock -x DIR` would: a child that
// takes the lock, says so, and keeps it until the holder is destroyed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class HeldLock {
 public:
  // lockType: LOCK_EX or LOCK_SH. held() is false when the child could not
  // open the path or take the lock within 10 s.
  HeldLock(const std::string& path, int lockType) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls a forked child of a threaded process may make.
      ::close(ready[0]);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const char ok = fd >= 0 && ::flock(fd, lockType) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    char ok = 'n';
    if (pid_ > 0 && ::poll(&p, 1, 10000) == 1 && ::read(ready[0], &ok, 1) == 1) held_ = ok == 'y';
    ::close(ready[0]);
  }
  ~HeldLock() { letGo(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool held() const { return held_; }

  // Ends the child, and with it the lock.
  void letGo() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    held_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace testing_support
