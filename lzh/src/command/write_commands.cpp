// The writing commands: a, u, m (cmdAdd), f (cmdFreshen) and d (cmdDelete).
// Each decides its whole plan first, reporting a missing entry or file
// before anything is written, then runs it as one rewrite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/file_beneath.h"
#include "archive/file_io.h"
#include "archive/kept_data_check.h"
#include "archive/member_writer.h"
#include "archive/rewrite.h"
#include "format/name_codec.h"
#include "codec/decoder.h"
#include "command/commands.h"
#include "command/note_spool.h"
#include "command/source_files.h"
#include "format/crc16.h"
#include "format/path_rules.h"
#include "io/stream.h"
#include "lzh/archive_reader.h"
#include "lzh/result_codes.h"

namespace lzh {
namespace {

Error namedError(ErrorCode code, const CommandOptions& o, const std::string& entry, std::string detail) {
  Error e = makeError(code, std::move(detail));
  e.archive = o.archive;
  e.entry = printableName(entry);
  return e;
}

// CRC-16 and length of a file, or false when it cannot be read.
bool fileCrc(const SourceFile& f, uint64_t* size, uint16_t* crc) {
  int fd = openMemberSource(f, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  std::vector<char> buf(1 << 16);
  *size = 0;
  *crc = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    *crc = crc16Update(*crc, buf.data(), static_cast<size_t>(n));
    *size += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return ok;
}

// Whether the file on disk should replace the entry. The entry keeps its
// time at the resolution of its header (2 s for the MS-DOS stamps of levels
// 0 and 1, 1 s above), so a file modified within that step after the stored
// time cannot be told apart by time alone: there the contents decide, and
// an edit made right after the last write is never taken for unchanged.
bool sameContents(const SourceFile& f, const OldEntry& e) {
  uint64_t size;
  uint16_t crc;
  return fileCrc(f, &size, &crc) && size == e.originalSize && crc == e.crc;
}

bool fileIsNewer(const SourceFile& f, const OldEntry& e) {
  const int64_t step = e.headerLevel <= 1 ? 2 : 1;
  const int64_t sec = f.source.mtimeNs / 1000000000;
  if (sec >= e.mtime + step) return true;
  if (f.source.mtimeNs <= e.mtime * 1000000000 || f.isDirectory || e.isDirectory) return false;
  // A link's contents are its target, not what it leads to, which is
  // never read for it.
  if (f.isSymlink || e.isSymlink) return f.isSymlink != e.isSymlink;
  return !sameContents(f, e);
}

MemberFormat formatOf(const CommandOptions& o) { return MemberFormat{o.method, o.headerLevel}; }

FileIo& ioOf(const CommandOptions& o) { return o.io ? *o.io : systemFileIo(); }

// Opens the archive to rewrite; rc is set when that failed.
std::optional<RewriteSource> openSource(const CommandOptions& o, bool mustExist, CommandOutput& out,
                                        int* rc) {
  Result<RewriteSource> src = RewriteSource::open(o.archive, o.lockWaitMs, o.checkKept, 0, o.nameEncoding);
  if (!src) {
    *rc = report(out, src.error());
    return std::nullopt;
  }
  if (mustExist && !src->exists()) {
    Error e = makeError(ErrorCode::ArchiveMissing);
    e.archive = o.archive;
    *rc = report(out, e);
    return std::nullopt;
  }
  return std::move(*src);
}

// Keep steps for every old entry, in order.
RewritePlan keepAll(const RewriteSource& src) {
  RewritePlan plan;
  if (!src.exists()) return plan;
  for (size_t i = 0; i < src.entries().size(); ++i)
    plan.steps.push_back(PlanStep{PlanStep::Kind::Keep, i, {}});
  return plan;
}


// A member m that replaces entry e keeps e's header level (unless a -h
// switch asks for one; the writer has none above 2) and OS id. Level 0 has
// no OS field: the Unix area makes an entry Unix, its absence MS-DOS.
// LHARK's OS id would turn our -lh7- into LHARK's format: LHARK ran on
// MS-DOS. The entry's name keeps its stored bytes: the name m was found
// under is only how they are shown.
Status keepEntryFormat(NewMember& m, const RewriteSource& src, size_t entry, const CommandOptions& o) {
  const OldEntry& e = src.entries()[entry];
  if (!o.headerLevelGiven && e.headerLevel <= 2) m.headerLevel = e.headerLevel;
  if (e.headerLevel == 0)
    m.osId = e.osId == 'U' ? 'U' : 'M';
  else
    m.osId = e.osId == kLharkOsId ? 'M' : e.osId;
  return keepEntryName(m, m.headerLevel.value_or(o.headerLevel), e, src.fd(), src.fileSize());
}

// Runs the plan, then tells the notes (tellNotes writes them to out).
// createdMeanwhile, when given, is set instead of a report when the archive
// did not exist and another program created it during the rewrite.
int run(const CommandOptions& o, const RewriteSource& src, const RewritePlan& plan,
        const std::function<void()>& tellNotes, CommandOutput& out, bool* createdMeanwhile = nullptr) {
  size_t oldCount = src.entries().size();
  if (!plan.changes(oldCount) && src.exists()) {
    tellNotes();
    out.message("nothing to change in " + printableName(o.archive) + "\n");
    return kResultOk;
  }
  // With --check-kept the old entries' data has been checked since the walk
  // began (the copy itself never decodes them); from here on only what the
  // plan keeps. The check is stopped and joined when the source ends, on
  // every way out: memory running out throws out of the rewrite. Without
  // it, the damage told is what the walk met: headers that failed their
  // check.
  KeptDataCheck* check = src.keptCheck();
  if (check) check->keepOnly(plan);
  Status s = executeRewrite(src, plan, formatOf(o), ioOf(o), &out);
  if (!s && check) check->stop();
  KeptDataCheck::Outcome checked;
  if (check) checked = check->finish(plan, src.headerDamage());
  else checked.notes = keptDamageNotes(src.entries(), src.path(), plan, src.headerDamage());
  if (!s) {
    Error e = s.error();
    if (createdMeanwhile && !src.exists() && e.code == ErrorCode::ArchiveChanged) {
      *createdMeanwhile = true;
      return kResultArchiveChanged;
    }
    if (e.archive.empty()) e.archive = o.archive;
    return report(out, e);
  }
  if (!o.quiet) tellNotes();
  for (const std::string& n : checked.notes) out.message(n);
  // As the classic archiver does: a new file takes this name's place. Said
  // even when quiet, since the other names now hold another archive; not
  // as a "note: ", which the program reads as damage the copy carried.
  if (const uint64_t others = src.otherNames())
    out.error(printableName(o.archive) + " had " + std::to_string(others) + " other hard link" +
              (others == 1 ? "" : "s") + "; only this name holds the new archive, the other" +
              (others == 1 ? " still names" : "s still name") + " the old one");
  if (checked.outOfMemory)
    out.message("note: memory ran out while the copied entries were checked for damage\n");
  return kResultOk;
}

int run(const CommandOptions& o, const RewriteSource& src, const RewritePlan& plan,
        const std::vector<std::string>& notes, CommandOutput& out) {
  return run(
      o, src, plan,
      [&] {
        for (const std::string& n : notes) out.message(n);
      },
      out);
}

// A source `m` stored, to delete once the archive is written.
struct StoredSource {
  std::string path;
  FileIdentity identity;
};

// After `m` has written the archive: removes each source that is still the
// file that was stored, folders last and only when empty.
int removeSources(const std::vector<StoredSource>& files, CommandOutput& out) {
  int rc = kResultOk;
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const std::string shown = printableName(it->path);
    if (S_ISDIR(it->identity.mode)) {
      if (::rmdir(it->path.c_str()) != 0)
        out.message("kept the folder " + shown + ": " + std::strerror(errno) + "\n");
      continue;
    }
    // A link stored as a link is deleted as one, never what it leads to.
    struct stat lst;
    Result<FileIdentity> now = S_ISLNK(it->identity.mode)
                                   ? (::lstat(it->path.c_str(), &lst) == 0 ? identityOf(lst) : FileIdentity{})
                                   : identifyPath(it->path);
    if (!now || !now->sameFile(it->identity)) {
      out.error(shown + ": changed after it was stored; not deleted");
      rc = firstFailure(rc, kResultIoError);
      continue;
    }
    if (::unlink(it->path.c_str()) != 0) {
      out.error(shown + ": cannot delete: " + std::strerror(errno));
      rc = firstFailure(rc, kResultIoError);
    }
  }
  return rc;
}

// What a, u and m decided about a file whose name an old entry has.
struct OldEntryChoice {
  enum class Choice : uint8_t { Replaced, Skipped } choice = Choice::Skipped;
  size_t member = 0;  // Replaced: index into the plan's members
};

// The files a, u and m add, given to the rewrite one at a time from the
// walk, after the old entries. A file whose name an old entry has was
// dealt with before (it replaces that entry in place, or is skipped) and is
// only noted here, in the walk's order, as the other files are.
class AddedFiles final : public MemberStream {
 public:
  // entries: the old entries, or null when no file can have the name of
  // one; choices: what was decided for those the files have.
  AddedFiles(SourceWalk& walk, const OldEntries* entries, const std::unordered_map<size_t, OldEntryChoice>& choices,
             const RewritePlan& plan, const CommandOptions& o, NoteSpool& notes, std::vector<StoredSource>* stored,
             CommandOutput& out)
      : walk_(walk),
        entries_(entries),
        choices_(choices),
        plan_(plan),
        o_(o),
        notes_(notes),
        stored_(stored),
        out_(out) {}

  // Walks to the first file to add, so that a command with nothing to add
  // can say so before it writes.
  Status prepare() {
    bool end = false;
    Status s = pull(&first_, &end);
    if (s) haveFirst_ = !end;
    return s;
  }
  bool addsAny() const { return haveFirst_; }
  bool foundAny() const { return found_ > 0; }

  Status next(NewMember* m, bool* end) override {
    if (haveFirst_) {
      haveFirst_ = false;
      *m = std::move(first_);
      *end = false;
      return {};
    }
    return pull(m, end);
  }

  void writingTo(const FileIdentity& temporary) override { walk_.leaveOut(temporary); }

  // A file that vanished or became unreadable between the walk and its
  // turn is left out as the walk leaves out those it meets so; any other
  // failure stops the rewrite.
  bool leaveOut(const NewMember& m, const Error&) override {
    // A file named on the command line is not left out: the command fails.
    if (walk_.isArgument(m.storedName)) return false;
    struct stat st;
    std::string why;
    if (::lstat(m.sourcePath.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      why = "vanished during the walk";
    } else if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, m.sourcePath.c_str(), R_OK, AT_EACCESS) != 0 &&
               (errno == EACCES || errno == EPERM)) {
      why = std::string("it cannot be read: ") + std::strerror(errno);
    } else {
      return false;
    }
    out_.error(printableName(m.sourcePath) + ": skipped, " + why);
    ++leftOut_;
    notes_.takeBack("added " + printableName(m.storedName) + "\n");
    if (stored_) {
      for (auto it = stored_->rbegin(); it != stored_->rend(); ++it) {
        if (it->path != m.sourcePath) continue;
        stored_->erase(std::next(it).base());
        break;
      }
    }
    return true;
  }
  // How many files leaveOut() left out.
  size_t leftOut() const { return leftOut_; }

 private:
  Status pull(NewMember* m, bool* end) {
    for (;;) {
      if (Status s = walk_.next(m, end); !s || *end) return s;
      ++found_;
      const size_t at = entries_ ? entries_->firstNamed(shownName(m->storedName)) : OldEntries::npos;
      if (at == OldEntries::npos) {
        note("added ", m->storedName, "", false);
        if (stored_) stored_->push_back(StoredSource{m->sourcePath, m->source});
        return {};
      }
      // A file not met before appeared after the old entries were matched:
      // its entry stays as it is.
      auto it = choices_.find(at);
      if (it == choices_.end()) continue;
      if (it->second.choice == OldEntryChoice::Choice::Replaced) {
        const NewMember& made = plan_.members[it->second.member];
        note("replaced ", m->storedName, "", false);
        if (stored_) stored_->push_back(StoredSource{made.sourcePath, made.source});
      } else if (o_.verbose) {
        // Files that are not newer are the rule for u, not news.
        note("skipped ", m->storedName, " (not newer)", true);
      }
    }
  }

  // A quiet command tells no notes of what it wrote, but says why it wrote
  // nothing: only the skipped files are noted then.
  void note(std::string_view what, const std::string& name, std::string_view why, bool evenQuiet) {
    if (o_.quiet && !evenQuiet) return;
    std::string line(what);
    line += printableName(name);
    line += why;
    line += '\n';
    notes_.add(line);
  }

  SourceWalk& walk_;
  const OldEntries* entries_;
  const std::unordered_map<size_t, OldEntryChoice>& choices_;
  const RewritePlan& plan_;
  const CommandOptions& o_;
  NoteSpool& notes_;
  std::vector<StoredSource>* stored_;
  CommandOutput& out_;
  size_t leftOut_ = 0;
  NewMember first_;
  bool haveFirst_ = false;
  uint64_t found_ = 0;
};

class SilentOutput final : public CommandOutput {
 public:
  void message(std::string_view) override {}
  void error(std::string_view) override {}
};

// The files are walked as they are written, not gathered first: the memory
// of a -r then depends on the depth of the tree and on its largest folder,
// not on its number of files. Old entries a file replaces must be known
// before their place in the new archive is written, so when the archive has
// entries the files could replace, a first walk decides those; the second
// walk, during the rewrite, gives the rest.
int addOnce(const CommandOptions& o, CommandOutput& out, bool* createdMeanwhile) {
  int rc = kResultOk;
  std::optional<RewriteSource> src = openSource(o, false, out, &rc);
  if (!src) return rc;
  Result<SourceWalk> walk = SourceWalk::start(o, src->identity(), out);
  if (!walk) return report(out, walk.error());

  RewritePlan plan = keepAll(*src);
  // Whether a file could replace an old entry: an entry's name is that of
  // an argument or lies below one. Then the first of the entries with the
  // file's name is replaced. (A name shown with a "%" may be shown
  // otherwise than the file's: the first walk, which compares them as
  // shown, decides those.)
  const OldEntries& entries = src->entries();
  bool couldReplace = false;
  for (size_t i = 0; i < entries.size() && !couldReplace; ++i)
    couldReplace = walk->mayGive(entries.name(i)) || entries.name(i).find('%') != std::string_view::npos;
  std::unordered_map<size_t, OldEntryChoice> choices;  // by old entry, for the files met
  if (couldReplace) {
    SilentOutput silent;  // the second walk tells its notes
    Result<SourceWalk> first = SourceWalk::start(o, src->identity(), silent);
    if (!first) return report(out, first.error());
    for (;;) {
      SourceFile f;
      bool end = false;
      if (Status s = first->next(&f, &end); !s) return report(out, s.error());
      if (end) break;
      const size_t at = entries.firstNamed(shownName(f.storedName));
      if (at == OldEntries::npos) continue;
      OldEntryChoice& c = choices[at];
      if (o.command == 'u' && !fileIsNewer(f, entries[at])) {
        c.choice = OldEntryChoice::Choice::Skipped;
        continue;
      }
      if (Status s = keepEntryFormat(f, *src, at, o); !s) return report(out, s.error());
      c.choice = OldEntryChoice::Choice::Replaced;
      c.member = plan.members.size();
      plan.steps[at] = PlanStep{PlanStep::Kind::Replace, at, plan.members.size()};
      plan.members.push_back(std::move(f));
    }
  }

  NoteSpool notes;
  // `m` keeps what it stored, to delete it afterwards: a path and an
  // identity per file.
  std::vector<StoredSource> stored;
  AddedFiles added(*walk, couldReplace ? &entries : nullptr, choices, plan, o, notes,
                   o.command == 'm' ? &stored : nullptr, out);
  if (Status s = added.prepare(); !s) return report(out, s.error());
  // Files left out (named as they were met) do not stop the rest; the
  // command says at its end that it is not complete.
  auto finished = [&](int code) -> int {
    const size_t skipped = walk->skipped() + added.leftOut();
    if (code != kResultOk || skipped == 0) return code;
    out.error("finished, some files skipped (" + std::to_string(skipped) + " named above)");
    return kResultSkippedFiles;
  };
  if (!added.foundAny()) {
    out.message("nothing to add to " + printableName(o.archive) + "\n");
    return finished(kResultOk);
  }
  if (added.addsAny()) plan.added = &added;
  rc = run(
      o, *src, plan, [&] { notes.tell(out); }, out, createdMeanwhile);
  if (rc != kResultOk || o.command != 'm') return finished(rc);
  return finished(removeSources(stored, out));
}

}  // namespace

// A new archive has no file to lock yet: two commands that create it at
// once both write, and the later rename finds it made. That command then
// starts again from the archive the other one wrote, locked like any
// other, and adds to it.
int cmdAdd(const CommandOptions& o, CommandOutput& out) {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    bool createdMeanwhile = false;
    const int rc = addOnce(o, out, attempt < kAttempts ? &createdMeanwhile : nullptr);
    if (!createdMeanwhile) return rc;
  }
}

int cmdFreshen(const CommandOptions& o, CommandOutput& out) {
  int rc = kResultOk;
  std::optional<RewriteSource> src = openSource(o, true, out, &rc);
  if (!src) return rc;
  const OldEntries& entries = src->entries();

  // Which entries are asked for, and whether by their exact name (then a
  // missing file is an error) or by a wildcard or by default (then entries
  // without a file are left alone).
  std::vector<int> wanted(entries.size(), 0);  // 0 no, 1 by pattern, 2 by name
  if (o.names.empty()) wanted.assign(entries.size(), 1);
  for (const std::string& name : o.names) {
    std::vector<size_t> chosen = selectEntries(entries, name);
    for (size_t i : chosen) wanted[i] = std::max(wanted[i], entries.name(i) == name ? 2 : 1);
    if (chosen.empty()) return report(out, noSuchEntry(o.archive, name));
  }

  RewritePlan plan = keepAll(*src);
  std::vector<std::string> notes;
  for (size_t i = 0; i < entries.size(); ++i) {
    const OldEntry& e = entries[i];
    if (!wanted[i] || e.isDirectory || e.isSymlink) continue;
    const bool byName = wanted[i] == 2;
    const std::string name(entries.name(i));
    const std::string shown = printableName(name);
    Result<std::vector<std::string>> parts = safePathComponents(name);
    if (!parts) {
      if (byName) return report(out, namedError(ErrorCode::UnsafePath, o, name, parts.error().detail));
      notes.push_back("skipped " + shown + " (unsafe name)\n");
      continue;
    }
    std::string relative;
    for (size_t k = 0; k < parts->size(); ++k) relative += (k ? "/" : "") + (*parts)[k];
    const std::string path = o.baseDir + relative;
    // The name is the archive's: a link on its way below the base folder is
    // followed only while it stays inside, so that no file outside is
    // stored under it, unless -L asks for links to be followed wherever
    // they lead.
    struct stat st;
    const int probe = o.followLinks ? ::open(path.c_str(), O_PATH | O_CLOEXEC) : openBeneath(o.baseDir, relative, O_PATH);
    const bool found = probe >= 0 && ::fstat(probe, &st) == 0;
    if (probe >= 0) ::close(probe);
    if (!found && errno == EXDEV) {
      const std::string why = printableName(path) + " leads out of " + printableName(o.baseDir.empty() ? "." : o.baseDir) +
                              " through a symbolic link; not read";
      if (byName) return report(out, namedError(ErrorCode::UnsafePath, o, name, why));
      notes.push_back("skipped " + shown + " (" + why + ")\n");
      continue;
    }
    if (!found || !S_ISREG(st.st_mode)) {
      if (!byName) continue;
      const bool missing = !found && (errno == ENOENT || errno == ENOTDIR);
      const std::string why = missing ? "no file " + printableName(path) + " to freshen it from"
                              : found ? printableName(path) + " is not a regular file"
                                      : printableName(path) + ": " + std::strerror(errno);
      return report(out, namedError(missing ? ErrorCode::SourceMissing : ErrorCode::Io, o, name, why));
    }
    SourceFile f{name, path, identityOf(st), {}, {}, false, false,
                 o.followLinks ? -1 : static_cast<int32_t>(o.baseDir.size())};
    if (!fileIsNewer(f, e)) {
      // Success means the entry holds the file: an entry asked for by name
      // whose different file is older (an entry stamped in the future, a
      // clock set back) is a failure of its own, not a silent skip.
      if (byName && !sameContents(f, e)) {
        out.error(printableName(o.archive) + ": " + shown + ": " + printableName(path) +
                  " is not newer than the entry, so it was not stored; nothing was written");
        return kResultNotNewer;
      }
      notes.push_back("skipped " + shown + " (not newer)\n");
      continue;
    }
    if (Status s = keepEntryFormat(f, *src, i, o); !s) return report(out, s.error());
    plan.steps[i] = PlanStep{PlanStep::Kind::Replace, i, plan.members.size()};
    plan.members.push_back(std::move(f));
    notes.push_back("freshened " + shown + "\n");
  }
  return run(o, *src, plan, notes, out);
}

int cmdDelete(const CommandOptions& o, CommandOutput& out) {
  int rc = kResultOk;
  std::optional<RewriteSource> src = openSource(o, true, out, &rc);
  if (!src) return rc;
  const OldEntries& entries = src->entries();
  std::vector<bool> drop(entries.size(), false);
  for (const std::string& name : o.names) {
    std::vector<size_t> chosen = selectEntries(entries, name);
    for (size_t i : chosen) drop[i] = true;
    if (chosen.empty()) return report(out, noSuchEntry(o.archive, name));
  }
  RewritePlan plan;
  std::vector<std::string> notes;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (drop[i])
      notes.push_back("deleted " + printableName(entries.name(i)) + "\n");
    else
      plan.steps.push_back(PlanStep{PlanStep::Kind::Keep, i, {}});
  }
  return run(o, *src, plan, notes, out);
}

}  // namespace lzh
