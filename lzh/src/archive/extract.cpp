#include "archive/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "archive/extract_files.h"
#include "archive/temporary_files.h"
#include "format/path_rules.h"

namespace lzh {

using namespace extract_detail;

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
  // As tar does: root gets back what was stored, anyone else what the
  // umask lets new files be.
  restore_.owners = restore_.exactModes = ::geteuid() == 0;
}

Extractor::~Extractor() {
  ring_.shutdown();
  // Files given and never named go with their descriptors.
  for (Job& j : ring_.slots())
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
    if (next < 0 && errno == ENOTDIR && moveAttributesAside(fd, joinParts(parts, i + 1), parts[i])) errno = ENOENT;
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
    if (made) {
      struct stat st;
      if (::fstat(next, &st) == 0) madeDirs_.insert({st.st_dev, st.st_ino});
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

void Extractor::removeLeftoversOnce(const FolderRef& dir) {
  if (dir == cleanedLast_) return;
  cleanedLast_ = dir;
  struct stat st;
  if (::fstat(dir->fd, &st) != 0 || !cleaned_.insert({st.st_dev, st.st_ino}).second) return;
  removeStaleTemporaries(dir->fd);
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
  startWorkers();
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
  // At most kDepth jobs wait to be named.
  if (ring_.full()) nameNext();
  std::swap(ring_.toFill(), job);
  ring_.give();
  // Alone, this thread writes and names each file in turn.
  if (ring_.workers() == 0) nameNext();
  else nameReady();
}

Error Extractor::baseFailure() const {
  Error e = makeError(ErrorCode::Io, "cannot open " + baseDir_ + ": " + std::strerror(openErrno_));
  e.archive = reader_.path();
  return e;
}

void Extractor::noteWriteError(int err) const {
  if (err == ENOSPC || err == EDQUOT) targetFull_.store(true, std::memory_order_relaxed);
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
  // The mode says link, but no target is stored ("NAME|TARGET"): nothing
  // can be made of it, and an empty file in its place would be a lie.
  if (e.unixMode && (*e.unixMode & 0170000) == 0120000 && e.osId != 'K' && (!e.isSymlink || e.linkTarget.empty())) {
    s = fail(ErrorCode::BadHeader, e, "a symbolic link entry without a target");
    return false;
  }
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
  // A folder this extraction made holds nothing a kill left.
  if (!e.isDirectory && !parentMade_) removeLeftoversOnce(*dir);
  if (e.isDirectory) {
    // A folder that was there keeps what it was (an archive's ".ssh/" at
    // 0777 must not open up the user's own), unless -f says otherwise.
    struct stat st;
    const bool existed = ::fstat((*dir)->fd, &st) != 0 || !madeDirs_.contains({st.st_dev, st.st_ino});
    if (!existed || restore_.existingFolders)
      dirs_.push_back({*parts, e.unixMode.value_or(0), e.unixMode.has_value(), existed, e.hasTime ? e.mtime : 0,
                       e.mtimeNanos, existed ? Owner{} : ownerOf(e)});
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
  if (e.osId == '2') os2Files_[path] = MadeFile{e.originalSize, e.hasTime ? e.mtime : -1};
  if (!unnamed) {
    wait();
    s = extractNamed(e, (*dir)->fd, parts->back(), ownerOf(e));
    if (s) forgetLinkAt(path);
    return false;
  }
  job.entry = e;
  job.owner = ownerOf(e);
  job.dir = std::move(*dir);
  job.path = path;  // a copy: the local one goes first, which the heap reuses best
  job.leaf = parts->back();
  job.askIfTaken = askIfTaken;
  job.madeBefore = madeBefore;
  job.unnamedRefused = false;
  job.status = {};
  return true;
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
    if (Status s = applyFolder(d, (*fd)->fd); !s && first) first = s;
  }
  dirs_.clear();
  return first;
}

}  // namespace lzh
