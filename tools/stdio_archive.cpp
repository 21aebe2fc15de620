#include "stdio_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lzh/result_codes.h"

namespace tools {
namespace {

bool isSwitch(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

// Copies everything from one descriptor to another; false with errno set.
bool copyAll(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

}  // namespace

size_t archiveIndex(const std::vector<std::string>& args) {
  size_t i = 0;
  while (i < args.size() && isSwitch(args[i]) && args[i] != "--") ++i;
  if (i == args.size()) return i;
  ++i;  // the command
  while (i < args.size() && isSwitch(args[i])) {
    if (args[i++] == "--") break;
  }
  return i;
}

StdioArchive::~StdioArchive() {
  if (folder_.empty()) return;
  if (!made_.empty()) ::unlink(made_.c_str());
  ::unlink((folder_ + "/stdin.lzh").c_str());
  ::rmdir(folder_.c_str());
}

std::string StdioArchive::prepare(std::vector<std::string>& args, ConsoleOutput& out) {
  const size_t at = archiveIndex(args);
  if (at >= args.size() || args[at] != "-") return {};
  size_t cmdAt = 0;
  while (cmdAt < args.size() && isSwitch(args[cmdAt])) ++cmdAt;
  const char cmd = args[cmdAt].empty() ? 0 : args[cmdAt][0];
  const bool reads = std::strchr("lvtexpLVTEXP", cmd) != nullptr;
  const bool writes = std::strchr("aumAUM", cmd) != nullptr;
  if (!reads && !writes) return std::string("the archive cannot be \"-\" for ") + cmd;

  struct stat st;
  if (reads && ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    args[at] = "/dev/stdin";
    out.showPathAs(args[at], "-");
    return {};
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kobune-lha-XXXXXX";
  if (!::mkdtemp(pattern.data())) return std::string("cannot make a temporary folder: ") + std::strerror(errno);
  folder_ = pattern;
  if (writes) {
    made_ = folder_ + "/stdout.lzh";
    args[at] = made_;
    out.showPathAs(made_, "-");
    out.messagesToStandardError();
    return {};
  }
  const std::string copy = folder_ + "/stdin.lzh";
  int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("cannot make a temporary file: ") + std::strerror(errno);
  const bool ok = copyAll(STDIN_FILENO, fd);
  const int err = errno;
  if (::close(fd) != 0 || !ok)
    return std::string("cannot read the archive from standard input: ") + std::strerror(ok ? errno : err);
  args[at] = copy;
  out.showPathAs(copy, "-");
  return {};
}

int StdioArchive::finish(int rc, ConsoleOutput& out) {
  // Some files skipped is still an archive, of the rest.
  if (made_.empty() || (rc != lzh::kResultOk && rc != lzh::kResultSkippedFiles)) return rc;
  std::fflush(stdout);
  int fd = ::open(made_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !copyAll(fd, STDOUT_FILENO)) {
    out.error(std::string("cannot write the archive to standard output: ") + std::strerror(errno));
    rc = lzh::kResultIoError;
  }
  if (fd >= 0) ::close(fd);
  return rc;
}

}  // namespace tools
