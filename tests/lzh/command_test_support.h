// Running interpreter commands in a test, and the file operations of a
// rewrite with a failure injected at a chosen step.
#pragma once

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "archive/file_io.h"
#include "command/commands.h"
#include "lzh/archive_reader.h"
#include "lzh/command.h"

namespace command_test {

// Starts the lzh tool (LZH_TOOL_PATH) with its output thrown away; returns
// its pid, for the caller to wait for or to kill.
inline pid_t spawnTool(std::vector<std::string> args) {
  std::string tool = LZH_TOOL_PATH;
  std::vector<char*> argv{tool.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // As from a terminal: the signals that stop a command do so.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits up to timeoutMs for a child: its wait status, or -1 when it did not
// end in time (it is then killed).
inline int waitWithin(pid_t pid, int timeoutMs) {
  for (int waited = 0;; waited += 5) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    if (waited >= timeoutMs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(5000);
  }
}

// Waits up to timeoutMs until process pid has path open.
inline bool waitUntilOpen(pid_t pid, const std::string& path, int timeoutMs) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (DIR* d = ::opendir(fds.c_str())) {
      bool found = false;
      while (dirent* e = ::readdir(d)) {
        char to[4096];
        const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, to, sizeof to);
        found = found || (n > 0 && std::string(to, static_cast<size_t>(n)) == path);
      }
      ::closedir(d);
      if (found) return true;
    }
    ::usleep(5000);
  }
  return false;
}

// Collects what a command says.
class CapturedOutput : public lzh::CommandOutput {
 public:
  void message(std::string_view t) override { messages += t; }
  void error(std::string_view t) override {
    errors += t;
    errors += '\n';
  }
  void data(const void* buf, size_t n) override { printed.append(static_cast<const char*>(buf), n); }
  std::string messages, errors, printed;
};

struct Run {
  int rc;
  std::string messages, errors, printed;
};

// Runs a command given as arguments; io, when given, takes the rewrite's
// file operations.
inline Run run(std::vector<std::string> args, lzh::FileIo* io = nullptr) {
  CapturedOutput out;
  auto o = lzh::parseArguments(args);
  int rc;
  if (!o) {
    rc = lzh::runCommand(args, out);
  } else {
    o->io = io;
    rc = lzh::runParsed(*o, out);
  }
  return Run{rc, out.messages, out.errors, out.printed};
}

// Runs fn with the calling thread (and the threads it starts) allowed on
// the first n processors it may use now, 0 for all of them, then restores
// its processors. Where they cannot be chosen, fn runs on those there are.
template <class Fn>
void onProcessors(unsigned n, Fn fn) {
  cpu_set_t saved, set;
  if (::sched_getaffinity(0, sizeof saved, &saved) != 0) return fn();
  set = saved;
  if (n > 0) {
    CPU_ZERO(&set);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < static_cast<int>(n); ++c)
      if (CPU_ISSET(c, &saved)) {
        CPU_SET(c, &set);
        ++taken;
      }
  }
  if (::sched_setaffinity(0, sizeof set, &set) != 0) return fn();
  fn();
  ::sched_setaffinity(0, sizeof saved, &saved);
}

// Sets a file's modification time (seconds since 1970, nanoseconds).
inline void setMtime(const std::string& path, int64_t sec, long nsec = 0) {
  struct timespec ts[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// Names in a folder that a rewrite may have left behind.
inline std::vector<std::string> tempFilesIn(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind(".lzh-", 0) == 0) found.push_back(n);
    }
    ::closedir(d);
  }
  return found;
}

// One rewrite command of a fault test. In args, {ARC} stands for the
// archive and {SRC} for the folder of the sources (argsWith fills them in).
struct RewriteScenario {
  const char* what;
  std::vector<std::string> args;
  bool createsArchive;  // there is no archive before the command
};

inline std::vector<std::string> argsWith(const RewriteScenario& s, const std::string& arc, const std::string& src) {
  std::vector<std::string> a;
  for (const std::string& x : s.args) a.push_back(x == "{ARC}" ? arc : x == "{SRC}" ? src : x);
  return a;
}

// The stored bytes (header and data) of each entry, by name.
inline std::vector<std::pair<std::string, std::string>> rawEntries(const std::string& archive) {
  std::vector<std::pair<std::string, std::string>> out;
  auto r = lzh::ArchiveReader::open(archive);
  if (!r) return out;
  for (const lzh::Entry& e : r->entries()) {
    std::string bytes(e.endOffset() - e.headerOffset, '\0');
    r->readAt(e.headerOffset, bytes.data(), bytes.size());
    out.emplace_back(e.name, bytes);
  }
  return out;
}

// The entries' names, in the archive's order.
inline std::vector<std::string> entryNames(const std::string& archive) {
  std::vector<std::string> out;
  for (auto& [name, bytes] : rawEntries(archive)) out.push_back(name);
  return out;
}

// The real file operations, counted; the failAt-th fallible operation (from
// 1) fails without taking effect (close still releases the descriptor).
// onOperation runs before each counted operation.
class FaultyFileIo : public lzh::FileIo {
 public:
  int failAt = 0;
  int count = 0;
  std::string failedOperation;
  std::vector<std::string> log;
  std::function<void(const std::string&)> onOperation;

  int createExclusive(const std::string& path, mode_t mode) override {
    if (fails("create")) return -1;
    return real().createExclusive(path, mode);
  }
  ssize_t write(int fd, const void* buf, size_t n) override {
    if (fails("write", ENOSPC)) return -1;
    return real().write(fd, buf, n);
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) override {
    if (fails("pwrite", ENOSPC)) return -1;
    return real().pwrite(fd, buf, n, off);
  }
  ssize_t copyRange(int in, off_t off, int out, size_t n) override {
    if (fails("copy", ENOSPC)) return -1;
    return real().copyRange(in, off, out, n);
  }
  int truncate(int fd, off_t size) override { return fails("truncate") ? -1 : real().truncate(fd, size); }
  int fchmod(int fd, mode_t mode) override { return fails("fchmod") ? -1 : real().fchmod(fd, mode); }
  int fsync(int fd) override { return fails("fsync") ? -1 : real().fsync(fd); }
  int close(int fd) override {
    bool f = fails("close");
    int r = real().close(fd);
    if (f) errno = EIO;
    return f ? -1 : r;
  }
  int rename(const std::string& from, const std::string& to, bool noReplace) override {
    return fails("rename") ? -1 : real().rename(from, to, noReplace);
  }
  int unlink(const std::string& path) override { return real().unlink(path); }
  void preallocate(int fd, off_t n) override { real().preallocate(fd, n); }
  void startWriteback(int fd, off_t off, off_t n) override { real().startWriteback(fd, off, n); }
  int syncDirectory(const std::string& dir) override {
    return fails("syncdir") ? -1 : real().syncDirectory(dir);
  }

 private:
  static lzh::FileIo& real() { return lzh::systemFileIo(); }
  bool fails(const char* op, int err = EIO) {
    ++count;
    log.push_back(op);
    if (onOperation) onOperation(op);
    if (count != failAt) return false;
    failedOperation = op;
    errno = err;
    return true;
  }
};

}  // namespace command_test
