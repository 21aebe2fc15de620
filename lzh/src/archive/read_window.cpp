#include "archive/read_window.h"

#include <unistd.h>

#include <cerrno>

namespace lzh {

long preadFully(int fd, uint64_t off, void* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, static_cast<char*>(out) + done, n - done, static_cast<off_t>(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}

}  // namespace lzh
