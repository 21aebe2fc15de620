#include "archive/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "archive/mac_binary.h"
#include "format/path_rules.h"
#include "io/processors.h"
#include "io/stream.h"

namespace lzh {
namespace {

constexpr uint16_t kPermMask = 0777;  // no setuid, setgid or sticky bit

class FdOutStream : public OutStream {
 public:
  explicit FdOutStream(int fd) : fd_(fd) {}
  bool write(const void* buf, size_t n) override {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

 private:
  int fd_;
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

std::string tempName() {
  static std::atomic<unsigned> counter{0};
  return ".lzh-tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The umask without changing it: setting it to read it back would, for an
// instant, give files another thread creates the wrong mode.
unsigned currentUmask() {
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return mask & 0777;
  }
  mode_t old = ::umask(022);
  ::umask(old);
  return old;
}

// As many links as the kernel follows in one path lookup.
constexpr int kMaxLinkFollows = 40;

std::vector<std::string> splitTarget(const std::string& target) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = std::min(target.find('/', start), target.size());
    if (end > start) out.push_back(target.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string joinParts(const std::vector<std::string>& parts, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += (i ? "/" : "") + parts[i];
  return s;
}

struct timespec stamp(int64_t s, uint32_t ns) {
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(s);
  t.tv_nsec = static_cast<long>(ns);
  return t;
}

}  // namespace

Extractor::Folder::~Folder() {
  if (fd >= 0) ::close(fd);
}

Extractor::Extractor(const ArchiveReader& reader, std::string baseDir)
    : reader_(reader), baseDir_(baseDir.empty() ? "." : std::move(baseDir)), umask_(currentUmask()) {
  // The base folder itself may be given through a link; only what lies
  // below it is walked without following links.
  baseFd_ = ::open(baseDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd_ < 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(baseDir_, ec);
    baseFd_ = ::open(baseDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (baseFd_ < 0) openErrno_ = errno;
  else base_ = std::make_shared<const Folder>(baseFd_);
}

Extractor::~Extractor() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  // Files given and never named go with their descriptors.
  for (Job& j : ring_)
    if (j.fd >= 0) ::close(j.fd);
  if (here_.fd >= 0) ::close(here_.fd);
}

Error Extractor::fail(ErrorCode code, const Entry& e, std::string detail) const {
  Error err = makeError(code, std::move(detail));
  err.archive = reader_.path();
  err.entry = printableName(e.name);
  return err;
}

// Opens (creating as needed) the folder of the first `count` parts, never
// following a symbolic link.
Result<Extractor::FolderRef> Extractor::openParent(const std::vector<std::string>& parts, size_t count,
                                                   const Entry& e) {
  // The folder the previous entry went to is still open: an entry in it,
  // or below it, goes on from there instead of walking from the base folder
  // again, so that a deep path costs its depth once rather than once per
  // entry. That folder was reached by the same walk, without following a
  // link, and a link this extractor makes forgets it.
  size_t from = 0;
  FolderRef start = base_;
  bool made = false;  // the folder returned was created by this extractor
  if (last_ && lastParts_.size() <= count && std::equal(lastParts_.begin(), lastParts_.end(), parts.begin())) {
    start = last_;
    from = lastParts_.size();
    made = lastMade_;
  }
  if (from == count) {
    parentMade_ = made;
    return start;
  }
  // What earlier entries leave on disk decides what this walk meets.
  wait();
  int fd = start->fd;
  auto release = [&](int f) {
    if (f != start->fd) ::close(f);
  };
  for (size_t i = from; i < count; ++i) {
    made = false;
    int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(fd, parts[i].c_str(), 0777) == 0) {
        made = true;
      } else if (errno != EEXIST) {
        int err = errno;
        release(fd);
        return fail(ErrorCode::Io, e, "cannot create folder " + parts[i] + ": " + std::strerror(err));
      }
      next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      int err = errno;
      release(fd);
      if (err == ELOOP || err == ENOTDIR)
        return fail(ErrorCode::UnsafePath, e, parts[i] + " is not a folder (a symbolic link or a file)");
      return fail(ErrorCode::Io, e, "cannot open folder " + parts[i] + ": " + std::strerror(err));
    }
    release(fd);
    fd = next;
  }
  auto folder = std::make_shared<const Folder>(fd);
  last_ = folder;
  lastParts_.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
  lastMade_ = made;
  parentMade_ = made;
  return FolderRef(folder);
}

void Extractor::forgetLastFolder() {
  last_.reset();
  lastParts_.clear();
  lastMade_ = false;
}

Status Extractor::extract(const Entry& e) {
  wait();
  Done saved = std::move(onDone_);
  Status result;
  onDone_ = [&](const Entry&, const Status& s, bool) { result = s; };
  add(e);
  wait();
  onDone_ = std::move(saved);
  return result;
}

// A named job lets go of its folder; its strings stay for the next job in
// the slot, whose copies then need no new memory.
void Extractor::release(Job& job) { job.dir.reset(); }

void Extractor::deliver(const Entry& e, const Status& s) {
  if (onDone_) onDone_(e, s, kept_);
}

void Extractor::add(const Entry& e) {
  const bool workers = startWorkers();
  // The job is made ready beside the ring and swapped into its slot, which
  // leaves the slot's old strings for the next job to fill: copies then
  // rarely need new memory.
  Job& job = here_;
  Status s;
  bool kept = false;
  if (!prepare(e, job, s, kept)) {
    // Nothing of e waits for a worker: the entries before it come out
    // first, so that outcomes keep the archive's order.
    wait();
    kept_ = kept;
    deliver(e, s);
    return;
  }
  if (!workers) {
    writeUnnamed(job);
    kept_ = false;
    Status named = nameJob(job);
    deliver(job.entry, named);
    release(job);
    return;
  }
  // The slot of the next job is free: at most kDepth jobs wait to be named.
  if (given_ - named_ >= kDepth) completeReady(false);
  // With none on its way, the ring starts again at its first slot: entries
  // that wait for the ones before them (deep folders) then use one slot,
  // not every slot in turn.
  if (given_ == named_ && given_ != 0) {
    std::lock_guard lock(mutex_);
    given_ = taken_ = named_ = 0;
  }
  Job& slot = ring_[given_ % kDepth];
  std::swap(slot, job);
  bool wakeWorkers;
  {
    std::lock_guard lock(mutex_);
    slot.ready = false;
    slot.redo = false;
    ++given_;
    wakeWorkers = idle_ > 0 && given_ - taken_ == kDepth / 2;
  }
  if (wakeWorkers) wake_.notify_all();
  completeReady(false);
}

void Extractor::wait() {
  if (threads_.empty()) return;
  while (named_ < given_) completeReady(true);
}

// Names the jobs that are ready in a row from the oldest; with `all`, or
// when the ring is full, waits for some first.
void Extractor::completeReady(bool all) {
  std::unique_lock lock(mutex_);
  const size_t waiting = given_ - named_;
  if (waiting == 0) return;
  if (!ring_[named_ % kDepth].ready) {
    if (!all && waiting < kDepth) return;
    mainWants_ = std::min(kDepth / 2, waiting);
    urgent_ = true;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
    // Rather than sleep, this thread writes files too while there are any
    // no worker has taken: the processors share the work whatever its mix.
    while (readyRun() < mainWants_) {
      if (taken_ == given_) {
        done_.wait(lock, [&] { return readyRun() >= mainWants_; });
        continue;
      }
      Job& job = ring_[taken_++ % kDepth];
      lock.unlock();
      writeUnnamed(job);
      lock.lock();
      job.ready = true;
    }
    mainWants_ = 0;
    urgent_ = false;
  }
  size_t run = readyRun();
  lock.unlock();
  for (; run > 0; --run) {
    Job& job = ring_[named_ % kDepth];
    // A worker that ran out of memory left the job to this thread, where
    // the failure reaches the caller as without workers.
    if (job.redo) writeUnnamed(job);
    kept_ = false;
    Status s = nameJob(job);
    deliver(job.entry, s);
    release(job);
    std::lock_guard relock(mutex_);
    job.ready = false;
    ++named_;
  }
}

size_t Extractor::readyRun() const {
  size_t n = 0;
  while (named_ + n < given_ && ring_[(named_ + n) % kDepth].ready) ++n;
  return n;
}

bool Extractor::startWorkers() {
  if (workersTried_) return !threads_.empty();
  workersTried_ = true;
  unsigned n = workersWanted_;
  if (n == 0) {
    const unsigned cpus = processorsAllowed();
    n = std::min(cpus > 1 ? cpus - 1 : 0u, kMaxWorkers);
  }
  // A name through a temporary file is seen before its CRC matched, as an
  // unfinished file under the temporary name: that way stays in turn.
  if (n == 0 || naming_ == Naming::TemporaryName) return false;
  ring_.resize(kDepth);
  try {
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // The workers there are do the work; with none, this thread does.
  }
  return !threads_.empty();
}

void Extractor::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Sleep for a batch of jobs, not for each, unless the naming thread
    // waits for them.
    ++idle_;
    wake_.wait(lock, [&] { return stop_ || (taken_ < given_ && (urgent_ || given_ - taken_ >= kDepth / 2)); });
    --idle_;
    if (stop_) return;
    while (taken_ < given_ && !stop_) {
      Job& job = ring_[taken_++ % kDepth];
      lock.unlock();
      try {
        writeUnnamed(job);
      } catch (const std::exception&) {
        job.redo = true;
      }
      lock.lock();
      job.ready = true;
      if (mainWants_ > 0 && readyRun() >= mainWants_) done_.notify_one();
    }
  }
}

// Takes e as far as its file is to be written: folders, the check of a name
// already there, links and everything that is not a file are done here.
bool Extractor::prepare(const Entry& e, Job& job, Status& s, bool& kept) {
  if (baseFd_ < 0) {
    s = fail(ErrorCode::Io, e, "cannot open " + baseDir_ + ": " + std::strerror(openErrno_));
    return false;
  }
  if (e.headerError != ErrorCode::Ok && e.headerError != ErrorCode::TruncatedData) {
    s = fail(e.headerError, e, e.headerErrorDetail);
    return false;
  }
  // A folder entry without a name (old level-0 writers) creates nothing.
  if (e.isDirectory && e.name.empty()) return false;
  auto parts = safePathComponents(e.name);
  if (!parts) {
    s = fail(ErrorCode::UnsafePath, e, parts.error().detail);
    return false;
  }
  // A link changes what later paths lead to, and its checks read what
  // earlier entries made: it waits for them.
  if (e.isSymlink) wait();

  size_t parentCount = e.isDirectory ? parts->size() : parts->size() - 1;
  auto dir = openParent(*parts, parentCount, e);
  if (!dir) {
    s = dir.error();
    return false;
  }
  if (e.isDirectory) {
    dirs_.push_back(
        {*parts, e.unixMode.value_or(0), e.unixMode.has_value(), e.hasTime ? e.mtime : 0, e.mtimeNanos});
    return false;
  }
  // Only what was there before this extraction is asked about: a later
  // entry of the same name replaces an earlier one.
  // In a folder this extraction created, a name is taken only in a race
  // with another program: the file's own naming finds that out, so the
  // folder is not searched for it beforehand.
  std::string path = joinParts(*parts, parts->size());
  const bool madeBefore = made_.contains(path);
  const bool unnamed = !unnamedFailed_ && naming_ != Naming::TemporaryName;
  bool askIfTaken = false;
  if (replaceCheck_ && !madeBefore) {
    struct stat there;
    if (parentMade_ && !e.isSymlink && unnamed) {
      askIfTaken = true;
    } else if (!e.isSymlink && unnamed && ::fstatat((*dir)->fd, parts->back().c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 &&
               errno == ENOENT) {
      // Nothing there now: a name taken meanwhile, by another program or
      // by an earlier entry on a file system that folds case, is asked
      // about when the file is named, in turn.
      askIfTaken = true;
    } else {
      // Asked now, after the entries before it, in order.
      wait();
      if (keepsExisting(e, (*dir)->fd, parts->back())) {
        kept = true;
        return false;
      }
    }
  }
  // Only the check reads what was made here; without one nothing is kept.
  if (replaceCheck_) made_.insert(path);
  if (e.isSymlink) {
    s = extractLink(e, (*dir)->fd, *parts);
    return false;
  }
  if (!unnamed) {
    wait();
    s = extractNamed(e, (*dir)->fd, parts->back());
    if (s) forgetLinkAt(path);
    return false;
  }
  job.entry = e;
  job.dir = std::move(*dir);
  job.path = path;  // a copy: the local one goes first, which the heap reuses best
  job.leaf = parts->back();
  job.askIfTaken = askIfTaken;
  job.madeBefore = madeBefore;
  job.unnamedRefused = false;
  job.status = {};
  return true;
}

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
  if (Status s = writeContents(job.entry, fd); !s) {
    job.status = s;
    return;
  }
  // A second descriptor keeps the file while the first is closed, so that
  // a delayed write error shows before the file has a name.
  Fd named(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (named.get() < 0 || file.close() != 0) {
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
      // there.
      std::string tmp;
      int rc = -1;
      for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
        tmp = tempName();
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
  s = extractNamed(e, dirfd, job.leaf);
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
Status Extractor::writeContents(const Entry& e, int fd) const {
  FdOutStream fileOut(fd);
  DataForkOut out(fileOut, e);
  if (Status s = reader_.extractTo(e, out); !s) {
    Error err = s.error();
    err.entry = printableName(e.name);
    return err;
  }
  uint16_t perm;
  if (e.unixMode) {
    // The umask says what the user lets new files be, whatever the
    // archive asks for.
    perm = static_cast<uint16_t>(*e.unixMode & kPermMask & ~umask_);
  } else {
    perm = static_cast<uint16_t>(0666 & ~umask_);
    if (e.dosAttributes & 0x01) perm &= static_cast<uint16_t>(~0222);  // read-only
  }
  struct timespec times[2] = {stamp(e.mtime, e.mtimeNanos), stamp(e.mtime, e.mtimeNanos)};
  if (::fchmod(fd, perm) != 0 || (e.hasTime && ::futimens(fd, times) != 0))
    return fail(ErrorCode::Io, e, std::string("cannot set file attributes: ") + std::strerror(errno));
  return {};
}

Status Extractor::extractNamed(const Entry& e, int dirfd, const std::string& leaf) {
  std::string tmp;
  int fd = -1;
  // A name left by someone else is skipped, never reused.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = tempName();
    fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(ErrorCode::Io, e, std::string("cannot create a file: ") + std::strerror(errno));
  Fd file(fd);
  auto discard = [&](Error err) {
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return err;
  };
  if (Status s = writeContents(e, fd); !s) return discard(s.error());
  if (file.close() != 0)
    return discard(fail(ErrorCode::Io, e, std::string("cannot write the file: ") + std::strerror(errno)));
  if (::renameat(dirfd, tmp.c_str(), dirfd, leaf.c_str()) != 0)
    return discard(fail(ErrorCode::Io, e, std::string("cannot create the file: ") + std::strerror(errno)));
  return {};
}

Extractor::Resolution Extractor::resolveLink(const std::vector<std::string>& parts, const std::string& target,
                                             const std::string& pendingPath,
                                             const std::string& pendingTarget) const {
  Resolution res;
  if (target.empty() || target.front() == '/') {
    res.why = "symbolic link leads outside the target folder: " + printableName(target);
    return res;
  }
  // The folders below the base reached so far: each is a real folder on
  // disk, or lies below one that does not exist yet.
  std::vector<std::string> at(parts.begin(), parts.end() - 1);
  std::vector<std::string> todo = splitTarget(target);
  std::reverse(todo.begin(), todo.end());  // next component at the back
  int follows = 0;
  while (!todo.empty()) {
    std::string c = std::move(todo.back());
    todo.pop_back();
    if (c == ".") continue;
    if (c == "..") {
      if (at.empty()) {
        res.why = "symbolic link leads outside the target folder: " + printableName(target);
        return res;
      }
      at.pop_back();
      continue;
    }
    at.push_back(std::move(c));
    const std::string path = joinParts(at, at.size());
    std::string text;
    bool isLink = false, isDir = false;
    if (path == pendingPath) {
      isLink = true;
      text = pendingTarget;
    } else {
      struct stat st;
      if (::fstatat(baseFd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        isDir = S_ISDIR(st.st_mode);
        if (S_ISLNK(st.st_mode)) {
          std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
          ssize_t n = ::readlinkat(baseFd_, path.c_str(), buf.data(), buf.size());
          if (n < 0 || static_cast<size_t>(n) >= buf.size()) {
            res.why = "cannot read the symbolic link " + printableName(path);
            return res;
          }
          isLink = true;
          text.assign(buf.data(), static_cast<size_t>(n));
        }
      }
    }
    // Something that is no real folder, with more of the road behind it:
    // what it becomes later decides where this link leads.
    if (!isDir && !todo.empty()) res.crossed.push_back(path);
    if (!isLink) continue;
    if (++follows > kMaxLinkFollows) {
      res.why = "symbolic links lead round in a loop: " + printableName(target);
      return res;
    }
    if (text.empty() || text.front() == '/') {
      res.why = "symbolic link leads outside the target folder through " + printableName(path);
      return res;
    }
    at.pop_back();
    std::vector<std::string> more = splitTarget(text);
    todo.insert(todo.end(), more.rbegin(), more.rend());
  }
  res.inside = true;
  return res;
}

void Extractor::forgetLinkAt(const std::string& path) {
  auto it = linkAt_.find(path);
  if (it == linkAt_.end()) return;
  links_[it->second].alive = false;
  linkAt_.erase(it);
}

Status Extractor::extractLink(const Entry& e, int dirfd, const std::vector<std::string>& parts) {
  forgetLastFolder();
  const std::string path = joinParts(parts, parts.size());
  Resolution r = resolveLink(parts, e.linkTarget, path, e.linkTarget);
  if (!r.inside) return fail(ErrorCode::UnsafePath, e, r.why);
  // Links made earlier whose road runs through this place now run through
  // the new link; each must still stay inside.
  std::vector<std::pair<size_t, Resolution>> rechecked;
  if (auto w = watchers_.find(path); w != watchers_.end()) {
    for (size_t i : w->second) {
      const MadeLink& old = links_[i];
      if (!old.alive || joinParts(old.parts, old.parts.size()) == path) continue;
      Resolution again = resolveLink(old.parts, old.target, path, e.linkTarget);
      if (!again.inside)
        return fail(ErrorCode::UnsafePath, e,
                    "symbolic link would let the link " +
                        printableName(joinParts(old.parts, old.parts.size())) +
                        " lead outside the target folder");
      rechecked.emplace_back(i, std::move(again));
    }
  }
  std::string tmp;
  int rc = -1;
  for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
    tmp = tempName();
    rc = ::symlinkat(e.linkTarget.c_str(), dirfd, tmp.c_str());
    if (rc != 0 && errno != EEXIST) break;
  }
  if (rc != 0) return fail(ErrorCode::Io, e, std::string("cannot create the link: ") + std::strerror(errno));
  struct timespec times[2] = {stamp(e.mtime, e.mtimeNanos), stamp(e.mtime, e.mtimeNanos)};
  if (e.hasTime) ::utimensat(dirfd, tmp.c_str(), times, AT_SYMLINK_NOFOLLOW);
  if (::renameat(dirfd, tmp.c_str(), dirfd, parts.back().c_str()) != 0) {
    int err = errno;
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return fail(ErrorCode::Io, e, std::string("cannot create the link: ") + std::strerror(err));
  }
  forgetLinkAt(path);
  const size_t index = links_.size();
  links_.push_back({parts, e.linkTarget, true});
  linkAt_[path] = index;
  for (const std::string& c : r.crossed) watchers_[c].push_back(index);
  for (const auto& [i, again] : rechecked)
    for (const std::string& c : again.crossed) watchers_[c].push_back(i);
  return {};
}

Status Extractor::finish() {
  wait();
  // Deepest first, so that a read-only folder is closed after its children.
  std::stable_sort(dirs_.begin(), dirs_.end(),
                   [](const PendingDir& a, const PendingDir& b) { return a.parts.size() > b.parts.size(); });
  Status first;
  for (const PendingDir& d : dirs_) {
    Entry probe;
    probe.name = d.parts.back();
    auto fd = openParent(d.parts, d.parts.size(), probe);
    if (!fd) {
      if (first) first = fd.error();
      continue;
    }
    const int dir = (*fd)->fd;
    struct timespec times[2] = {stamp(d.mtime, d.nanos), stamp(d.mtime, d.nanos)};
    if (d.haveMode && ::fchmod(dir, d.mode & kPermMask & ~umask_) != 0 && first)
      first = fail(ErrorCode::Io, probe, std::string("cannot set folder permissions: ") + std::strerror(errno));
    if (d.mtime != 0 && ::futimens(dir, times) != 0 && first)
      first = fail(ErrorCode::Io, probe, std::strerror(errno));
  }
  dirs_.clear();
  return first;
}

}  // namespace lzh
