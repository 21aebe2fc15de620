// Extracting entries into a folder, safely.
//
// Each entry goes to base folder + its stored path. Folders are created as
// needed and are walked one component at a time without following symbolic
// links, so nothing is ever written through a link, whoever made it. Data
// goes to an unnamed file in the target's folder (or a temporary file
// beside the target), given its name only after the CRC matched: a failed
// entry leaves no partial file and keeps a file that was there. Owners and
// modes come back as Restore says; times come from the header. Folder
// times, modes and owners are applied by finish(), after the contents,
// deepest first; a folder that was already there keeps its own unless
// asked otherwise.
//
// Symbolic link entries are created only when the target, resolved from the
// link's folder against what is on disk below the base folder (following
// the links there, those made earlier included), stays inside it. A new
// link that would turn an earlier link's road outward is refused too, so
// that after any extraction every link made resolves inside. Others are
// refused with UnsafePath.
//
// With more than one processor, files are decoded into their unnamed files
// on worker threads while the calling thread walks the folders and names
// the files (and writes files too when it would wait). Whatever can be
// seen happens on the calling thread in the archive's order: folders are
// made, questions asked, files named, links made and outcomes reported
// entry after entry. Before a step that depends on what earlier entries
// left on disk (a folder walk, a question about a name already taken, a
// link), every earlier entry is finished.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "io/work_ring.h"
#include "lzh/archive_reader.h"

namespace lzh {

class Extractor {
 public:
  Extractor(const ArchiveReader& reader, std::string baseDir);
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Extracts one entry and waits for it; errors name the archive and the
  // entry.
  Status extract(const Entry& e);

  // The outcome of an entry given to add(): its status and whether an
  // existing file was kept, as the check said.
  using Done = std::function<void(const Entry& e, const Status& s, bool kept)>;
  void setDone(Done done) { onDone_ = std::move(done); }
  // Extracts e, perhaps on another thread; the outcome goes to the Done
  // function, on this thread, from add() or wait(), in the order the
  // entries were given.
  void add(const Entry& e);
  // Waits for every entry given to add().
  void wait();

  // Applies the recorded folder times and modes (after wait()).
  Status finish();

  // The target cannot take any file: the base folder did not open (why:
  // baseFailure()), or a file met a full disk or quota. Later entries
  // would only fail the same way.
  bool targetUnusable() const { return baseFd_ < 0 || targetFull_.load(std::memory_order_relaxed); }
  Error baseFailure() const;

  // Threads that decode files beside this one: 0 (the default) takes one
  // per processor the process may use beyond the first, at most
  // kMaxWorkers; 1 or more forces that many, also on one processor.
  static constexpr unsigned kMaxWorkers = 2;
  void setWorkers(unsigned n) { workersWanted_ = n; }
  // How files get their names. Best takes the cheapest way the system
  // allows and falls back by itself; the others force the road a system
  // takes where the descriptor cannot be linked itself (ThroughProc),
  // where /proc is missing too (ProcMissing: every file is decoded again
  // under a temporary name once that is found out) or where the file
  // system has no unnamed files (TemporaryName).
  enum class Naming { Best, ThroughProc, ProcMissing, TemporaryName };
  void setNaming(Naming n) { naming_ = n; }

  // Decides about a file or link already standing where an entry goes
  // (folders are entered, never asked about): true replaces it. Without a
  // check every such file is replaced.
  void setReplaceCheck(std::function<bool(const Entry&)> check) { replaceCheck_ = std::move(check); }
  // The last extract() left an existing file as it was, as the check said.
  bool keptLast() const { return kept_; }

  // What comes back of the stored owners and modes. The defaults are
  // tar's: as root the stored owner and group (by name where the name is
  // stored and known here, else by id) and the exact permission bits;
  // otherwise the permission bits under the umask. Setuid, setgid and
  // sticky bits only with specialBits. A folder that was there before keeps
  // its owner, mode and times, unless existingFolders: then it takes the
  // entry's times and a mode no looser than its own or the entry's.
  struct Restore {
    bool owners = false;
    bool exactModes = false;
    bool specialBits = false;
    bool existingFolders = false;
  };
  void setRestore(const Restore& r) { restore_ = r; }
  const Restore& restore() const { return restore_; }
  // Told of what was made of an entry other than asked (an OS/2 folder's
  // attributes kept beside it).
  void setNote(std::function<void(const std::string&)> note) { note_ = std::move(note); }

 private:
  // The owner a file gets (-1: left as made).
  struct Owner {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    bool any() const { return uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1); }
  };
  struct PendingDir {
    std::vector<std::string> parts;
    uint16_t mode;
    bool haveMode;
    bool existed;  // there before this extraction
    int64_t mtime;
    uint32_t nanos;
    Owner owner;
  };
  // An open folder below the base; closed when the last user lets go.
  struct Folder {
    int fd;
    explicit Folder(int f) : fd(f) {}
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
  };
  using FolderRef = std::shared_ptr<const Folder>;
  // A file on its way: written unnamed (on a worker, or here), then named
  // here in turn.
  struct Job {
    Entry entry;
    FolderRef dir;
    std::string path;  // below the base folder
    std::string leaf;  // its last part
    Owner owner;
    bool askIfTaken = false;
    bool madeBefore = false;  // path was in made_ when the job was given
    int fd = -1;              // the unnamed file once written
    bool unnamedRefused = false;  // the folder's file system has no unnamed files
    Status status;
  };

  Error fail(ErrorCode code, const Entry& e, std::string detail) const;
  Result<FolderRef> openParent(const std::vector<std::string>& parts, size_t count, const Entry& e);
  void forgetLastFolder();
  // Removes what killed extractions and rewrites left in a folder that was
  // there before, once per folder.
  void removeLeftoversOnce(const FolderRef& dir);
  bool keepsExisting(const Entry& e, int dirfd, const std::string& leaf) const;
  // Runs e up to the point where its file is to be written; false when e
  // is done already (s and kept tell how).
  bool prepare(const Entry& e, Job& job, Status& s, bool& kept);
  void writeUnnamed(Job& job) const;
  Status nameJob(Job& job);
  int linkUnnamed(int fd, int dirfd, const char* name);
  Status extractNamed(const Entry& e, int dirfd, const std::string& leaf, const Owner& owner);
  Status writeContents(const Entry& e, int fd, const Owner& owner) const;
  // The owner and permission bits e gets, as restore_ says (extract_attributes.cpp).
  Owner ownerOf(const Entry& e);
  uint16_t permissionsOf(const Entry& e) const;
  Status applyFolder(const PendingDir& d, int dir) const;
  // A file an OS/2 entry made where a later entry needs a folder: the
  // folder's extended attributes. Moved aside (NAME.os2-ea) when it is.
  bool moveAttributesAside(int dirfd, const std::string& path, const std::string& leaf);
  void deliver(const Entry& e, const Status& s);
  void release(Job& job);
  void startWorkers();
  // Names the oldest job given, waiting for it; names the jobs that are
  // ready in a row, without waiting.
  void nameNext();
  void nameReady();
  Status extractLink(const Entry& e, int dirfd, const std::vector<std::string>& parts);

  // A link this extractor made, and the places its resolution went through
  // that were no real folder: a later link put at one of them changes
  // where it leads.
  struct MadeLink {
    std::vector<std::string> parts;
    std::string target;
    bool alive;
  };
  struct Resolution {
    bool inside = false;
    std::string why;
    std::vector<std::string> crossed;
  };
  // Resolves target from the folder of the link at parts, as the kernel
  // would once a link with pendingTarget stands at pendingPath.
  Resolution resolveLink(const std::vector<std::string>& parts, const std::string& target,
                         const std::string& pendingPath, const std::string& pendingTarget) const;
  void forgetLinkAt(const std::string& path);

  const ArchiveReader& reader_;
  std::string baseDir_;
  int baseFd_ = -1;
  // Set by any thread whose file write found no room (ENOSPC, EDQUOT).
  mutable std::atomic<bool> targetFull_{false};
  void noteWriteError(int err) const;
  FolderRef base_;
  FolderRef last_;                      // the folder openParent reached last
  std::vector<std::string> lastParts_;  // its path below the base folder
  bool lastMade_ = false;               // that folder was created here
  bool parentMade_ = false;             // so was the one openParent returned last
  int openErrno_ = 0;
  unsigned umask_ = 022;
  std::vector<PendingDir> dirs_;
  Restore restore_;
  // Folders this extractor created, by identity: a path each would cost a
  // deep tree its depth squared.
  std::set<std::pair<dev_t, ino_t>> madeDirs_;
  std::map<std::string, uid_t> users_;        // names looked up
  std::map<std::string, gid_t> groups_;
  // Files made from OS/2 entries, with their size and time, which tell
  // that the file there is still the one made.
  struct MadeFile {
    uint64_t size;
    int64_t mtime;
  };
  std::map<std::string, MadeFile> os2Files_;
  std::function<void(const std::string&)> note_;
  std::set<std::pair<dev_t, ino_t>> cleaned_;  // folders rid of leftovers
  FolderRef cleanedLast_;                      // the last of them
  std::vector<MadeLink> links_;
  std::map<std::string, size_t> linkAt_;                  // path -> links_ index
  std::map<std::string, std::vector<size_t>> watchers_;  // crossed path -> links_
  std::function<bool(const Entry&)> replaceCheck_;
  std::unordered_set<std::string> made_;  // paths of the files and links extracted here
  bool unnamedFailed_ = false;            // unnamed files cannot be named here
  bool emptyPathTried_ = false;           // linkat(AT_EMPTY_PATH) has worked here
  bool emptyPathRefused_ = false;         // ... or has been refused (no capability)
  bool kept_ = false;
  Done onDone_;
  Naming naming_ = Naming::Best;
  unsigned workersWanted_ = 0;

  bool workersTried_ = false;
  static constexpr size_t kDepth = 64;  // files given and not yet named, at most
  Job here_;  // the job being made ready
  // Workers sleep for half the ring, not for each file; this thread, while
  // it waits, writes files no worker has taken, so that the processors
  // share the work whatever its mix.
  WorkRing<Job> ring_{RingPolicy{kDepth, kDepth / 2, true}, [this](Job& job) { writeUnnamed(job); }};
};

}  // namespace lzh
