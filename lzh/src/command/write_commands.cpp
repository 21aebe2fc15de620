// The writing commands: a, u, m (cmdAdd), f (cmdFreshen) and d (cmdDelete).
// Each decides its whole plan first, reporting a missing entry or file
// before anything is written, then runs it as one rewrite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "archive/file_io.h"
#include "archive/kept_data_check.h"
#include "archive/rewrite.h"
#include "codec/decoder.h"
#include "command/commands.h"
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
bool fileCrc(const std::string& path, uint64_t* size, uint16_t* crc) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
  return fileCrc(f.sourcePath, &size, &crc) && size == e.originalSize && crc == e.crc;
}

bool fileIsNewer(const SourceFile& f, const OldEntry& e) {
  const int64_t step = e.headerLevel <= 1 ? 2 : 1;
  const int64_t sec = f.source.mtimeNs / 1000000000;
  if (sec >= e.mtime + step) return true;
  if (f.source.mtimeNs <= e.mtime * 1000000000 || f.isDirectory || e.isDirectory) return false;
  return !sameContents(f, e);
}

MemberFormat formatOf(const CommandOptions& o) { return MemberFormat{o.method, o.headerLevel}; }

FileIo& ioOf(const CommandOptions& o) { return o.io ? *o.io : systemFileIo(); }

// Opens the archive to rewrite; rc is set when that failed.
std::optional<RewriteSource> openSource(const CommandOptions& o, bool mustExist, CommandOutput& out,
                                        int* rc) {
  Result<RewriteSource> src = RewriteSource::open(o.archive, o.lockWaitMs);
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
// MS-DOS.
void keepEntryFormat(NewMember& m, const OldEntry& e, const CommandOptions& o) {
  if (!o.headerLevelGiven && e.headerLevel <= 2) m.headerLevel = e.headerLevel;
  if (e.headerLevel == 0)
    m.osId = e.osId == 'U' ? 'U' : 'M';
  else
    m.osId = e.osId == kLharkOsId ? 'M' : e.osId;
}

// Runs the plan, then tells the notes: noteCount of them, each made by
// note(i) when it is told.
int run(const CommandOptions& o, const RewriteSource& src, const RewritePlan& plan, size_t noteCount,
        const std::function<std::string(size_t)>& note, CommandOutput& out) {
  size_t oldCount = src.entries().size();
  if (!plan.changes(oldCount) && src.exists()) {
    for (size_t i = 0; i < noteCount; ++i) out.message(note(i));
    out.message("nothing to change in " + printableName(o.archive) + "\n");
    return kResultOk;
  }
  // The kept entries are checked while the rewrite copies them (the copy
  // itself never decodes them). The check is stopped and joined on every
  // way out: memory running out throws out of the rewrite, and a thread
  // left running would end the process.
  KeptDataCheck check(src, plan);
  Status s = executeRewrite(src, plan, formatOf(o), ioOf(o), &out);
  if (!s) check.stop();
  const KeptDataCheck::Outcome checked = check.finish();
  if (!s) {
    Error e = s.error();
    if (e.archive.empty()) e.archive = o.archive;
    return report(out, e);
  }
  if (!o.quiet)
    for (size_t i = 0; i < noteCount; ++i) out.message(note(i));
  for (const std::string& n : checked.notes) out.message(n);
  if (checked.outOfMemory)
    out.message("note: memory ran out while the copied entries were checked for damage\n");
  return kResultOk;
}

int run(const CommandOptions& o, const RewriteSource& src, const RewritePlan& plan,
        const std::vector<std::string>& notes, CommandOutput& out) {
  return run(
      o, src, plan, notes.size(), [&](size_t i) { return notes[i]; }, out);
}

// After `m` has written the archive: removes each source that is still the
// file that was stored, folders last and only when empty.
int removeSources(const std::vector<SourceFile>& files, CommandOutput& out) {
  int rc = kResultOk;
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const std::string shown = printableName(it->sourcePath);
    if (it->isDirectory) {
      if (::rmdir(it->sourcePath.c_str()) != 0)
        out.message("kept the folder " + shown + ": " + std::strerror(errno) + "\n");
      continue;
    }
    Result<FileIdentity> now = identifyPath(it->sourcePath);
    if (!now || !now->sameFile(it->source)) {
      out.error(shown + ": changed after it was stored; not deleted");
      rc = firstFailure(rc, kResultIoError);
      continue;
    }
    if (::unlink(it->sourcePath.c_str()) != 0) {
      out.error(shown + ": cannot delete: " + std::strerror(errno));
      rc = firstFailure(rc, kResultIoError);
    }
  }
  return rc;
}

}  // namespace

int cmdAdd(const CommandOptions& o, CommandOutput& out) {
  int rc = kResultOk;
  std::optional<RewriteSource> src = openSource(o, false, out, &rc);
  if (!src) return rc;
  Result<std::vector<SourceFile>> files = collectSources(o, src->identity(), out);
  if (!files) return report(out, files.error());

  if (files->empty()) {
    out.message("nothing to add to " + printableName(o.archive) + "\n");
    return kResultOk;
  }
  RewritePlan plan = keepAll(*src);
  const OldEntries& old = src->entries();
  // What happened to each file, told once the archive is written; kept as
  // a word and an index, not as text, since a tree may hold a great many.
  enum class Note : uint8_t { Added, Skipped, Replaced };
  std::vector<std::pair<Note, uint32_t>> noted;
  noted.reserve(files->size());
  size_t adds = 0;
  for (const SourceFile& f : *files) adds += old.firstNamed(f.storedName) == OldEntries::npos;
  plan.steps.reserve(plan.steps.size() + adds);
  std::vector<SourceFile>& members = *files;
  auto plan1 = [&](size_t k) {
    SourceFile& f = members[k];
    const size_t at = old.firstNamed(f.storedName);
    if (at == OldEntries::npos) {
      noted.emplace_back(Note::Added, static_cast<uint32_t>(k));
      plan.steps.push_back(PlanStep{PlanStep::Kind::Add, 0, k});
    } else if (o.command == 'u' && !fileIsNewer(f, old[at])) {
      noted.emplace_back(Note::Skipped, static_cast<uint32_t>(k));
    } else {
      noted.emplace_back(Note::Replaced, static_cast<uint32_t>(k));
      keepEntryFormat(f, old[at], o);
      plan.steps[at] = PlanStep{PlanStep::Kind::Replace, at, k};
    }
  };
  for (size_t k = 0; k < members.size(); ++k) plan1(k);
  // The files are the members; `m` keeps its own list to delete them by.
  if (o.command == 'm')
    plan.members = members;
  else
    plan.members = std::move(members);
  auto noteText = [&](const std::pair<Note, uint32_t>& n) {
    const std::string shown = printableName(plan.members[n.second].storedName);
    switch (n.first) {
      case Note::Added:
        return "added " + shown + "\n";
      case Note::Skipped:
        return "skipped " + shown + " (not newer)\n";
      case Note::Replaced:
        break;
    }
    return "replaced " + shown + "\n";
  };
  rc = run(
      o, *src, plan, noted.size(), [&](size_t i) { return noteText(noted[i]); }, out);
  if (rc != kResultOk || o.command != 'm') return rc;
  return removeSources(*files, out);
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
    std::string path = o.baseDir;
    for (size_t k = 0; k < parts->size(); ++k) path += (k ? "/" : "") + (*parts)[k];
    struct stat st;
    const bool found = ::stat(path.c_str(), &st) == 0;
    if (!found || !S_ISREG(st.st_mode)) {
      if (!byName) continue;
      const bool missing = !found && (errno == ENOENT || errno == ENOTDIR);
      const std::string why = missing ? "no file " + printableName(path) + " to freshen it from"
                              : found ? printableName(path) + " is not a regular file"
                                      : printableName(path) + ": " + std::strerror(errno);
      return report(out, namedError(missing ? ErrorCode::SourceMissing : ErrorCode::Io, o, name, why));
    }
    SourceFile f{name, path, identityOf(st), {}, {}, false};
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
    keepEntryFormat(f, e, o);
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
