// The reading commands: l, v, t, e/x, p.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lzh/work_meter.h"
#include "archive/extract.h"
#include "command/commands.h"
#include "format/path_rules.h"
#include "io/stream.h"
#include "lzh/archive_reader.h"
#include "lzh/result_codes.h"

namespace lzh {
namespace {

class DataOutStream : public OutStream {
 public:
  explicit DataOutStream(CommandOutput& out) : out_(out) {}
  bool write(const void* buf, size_t n) override {
    out_.data(buf, n);
    return !out_.dataFailed();
  }

 private:
  CommandOutput& out_;
};

// The entries the names select, one at a time from a streaming reader, by
// the rule of selectEntries(): memory stays the same however many entries
// there are. With names, a first walk finds which are exact names and
// which select nothing (an error, before any work); a second walk gives
// the entries.
class StreamSelection {
 public:
  // rc is set and reader() is null when the archive cannot be opened or a
  // name selects nothing.
  StreamSelection(const CommandOptions& o, CommandOutput& out) : o_(o) {
    if (!o.names.empty()) {
      std::optional<ArchiveReader> first = openReader(out);
      if (!first) return;
      // A name is used when an entry has it exactly, or else when it
      // matches some entry as a pattern.
      std::vector<bool> used(o.names.size(), false);
      exact_.assign(o.names.size(), false);
      while (const Entry* e = first->next()) {
        for (size_t i = 0; i < o.names.size(); ++i) {
          exact_[i] = exact_[i] || o.names[i] == e->name;
          used[i] = used[i] || exact_[i] || (wildcard(i) && matchEntryName(o.names[i], e->name));
        }
      }
      first.reset();
      for (size_t i = 0; i < o.names.size(); ++i) {
        if (!used[i]) {
          rc = report(out, withFolderHint(noSuchEntry(o.archive, o.names[i]), i));
          return;
        }
      }
    }
    reader_ = openReader(out);
  }

  ArchiveReader* reader() { return reader_ ? &*reader_ : nullptr; }

  // The next selected entry, or null at the end of the walk.
  const Entry* next() {
    while (const Entry* e = reader_->next()) {
      if (o_.names.empty()) return e;
      for (size_t i = 0; i < o_.names.size(); ++i)
        if (exact_[i] ? o_.names[i] == e->name : wildcard(i) && matchEntryName(o_.names[i], e->name))
          return e;
    }
    return nullptr;
  }

  int rc = kResultOk;

 private:
  // `x A.lzh outdir` meant the folder: only a trailing "/" makes the
  // argument after the archive a base folder.
  Error withFolderHint(Error e, size_t i) const {
    struct stat st;
    if ((o_.command == 'e' || o_.command == 'x') && o_.baseDir.empty() && i == 0 &&
        ::stat(o_.names[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      e.detail = "to extract into the folder, end it with \"/\": " + o_.names[0] + "/";
    return e;
  }

  bool wildcard(size_t i) const { return o_.names[i].find_first_of("*?") != std::string::npos; }

  std::optional<ArchiveReader> openReader(CommandOutput& out) {
    auto r = ArchiveReader::openStream(o_.archive, o_.nameEncoding);
    if (!r) {
      rc = report(out, r.error());
      return std::nullopt;
    }
    return std::move(*r);
  }

  const CommandOptions& o_;
  std::vector<bool> exact_;
  std::optional<ArchiveReader> reader_;
};

std::string timeText(const Entry& e) {
  std::time_t tt = static_cast<std::time_t>(e.mtime);
  std::tm tm{};
  char buf[32] = "";
  if (e.hasTime && localtime_r(&tt, &tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string shownName(const Entry& e) {
  std::string n = printableName(e.name);
  if (e.isDirectory) n += '/';
  if (e.isSymlink) n += " -> " + printableName(e.linkTarget);
  return n;
}

std::string osName(uint8_t id) {
  switch (id) {
    case 0:
      return "generic";
    case 'M':
      return "MS-DOS";
    case 'U':
      return "Unix";
    case 'W':
      return "WinNT";
    case 'w':
      return "Win95";
    case '2':
      return "OS/2";
    case '9':
      return "OS-9";
    case 'K':
      return "OS-9/68k";
    case 'H':
      return "Human68k";
    case 'm':
      return "Mac";
    case 'A':
      return "Amiga";
    case 'a':
      return "Atari";
    case 'J':
      return "Java";
    case 'C':
      return "CP/M";
    case 'F':
      return "FLEX";
    case 'T':
      return "Towns";
    case 'X':
      return "XOSK";
    case 'R':
      return "Runser";
    case '3':
      return "OS/386";
    case ' ':
      return "LHARK";
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", id);
  return buf;
}

std::string ratioText(const Entry& e) {
  if (e.originalSize == 0) return "  ----";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5.1f%%",
                100.0 * static_cast<double>(e.packedSize) / static_cast<double>(e.originalSize));
  return buf;
}

// The problem a header has, as an error naming the entry.
Status headerProblem(const ArchiveReader& r, const Entry& e) {
  if (e.headerError == ErrorCode::Ok) return {};
  Error err = makeError(e.headerError, e.headerErrorDetail);
  err.archive = r.path();
  err.entry = printableName(e.name);
  return err;
}

// What stopped the walk, said once: when it concerns an entry whose own
// failure was already reported (the data of the last entry runs past the
// end of a truncated archive), only its code is returned.
int walkFailure(const ArchiveReader& r, CommandOutput& out, const std::set<std::string>& reported = {}) {
  if (!r.walkError()) return kResultOk;
  const Error& e = *r.walkError();
  if (!e.entry.empty() && reported.count(e.entry)) return resultFor(e.code);
  return report(out, e);
}

// The STAMP column of Unix-style listings: month, day and time within the
// last half year, month, day and year otherwise (as ls -l does), in English
// whatever the locale, since front ends parse it.
std::string unixStamp(int64_t t, int64_t now) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return std::string(12, ' ');
  char buf[32];
  constexpr int64_t kHalfYear = 183 * 24 * 3600;
  if (t > now - kHalfYear && t <= now + 3600)
    std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min);
  else
    std::snprintf(buf, sizeof buf, "%s %2d  %4d", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
  return buf;
}

// An entry without a time shows none (blanks of the column's width).
std::string entryStamp(const Entry& e, int64_t now) { return e.hasTime ? unixStamp(e.mtime, now) : std::string(12, ' '); }

std::string permissionText(uint16_t mode) {
  std::string p = "----------";
  switch (mode & 0170000) {
    case 0040000:
      p[0] = 'd';
      break;
    case 0120000:
      p[0] = 'l';
      break;
    default:
      break;
  }
  static const char kBits[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i)
    if (mode & (0400 >> i)) p[1 + i] = kBits[i];
  if (mode & 04000) p[3] = (mode & 0100) ? 's' : 'S';
  if (mode & 02000) p[6] = (mode & 0010) ? 's' : 'S';
  if (mode & 01000) p[9] = (mode & 0001) ? 't' : 'T';
  return p;
}

// PERMSSN and UID/GID, 22 columns; "[OS]" where no Unix mode is stored.
std::string ownerColumns(const Entry& e) {
  char buf[64];
  if (!e.unixMode) {
    std::string os = osName(e.osId);
    std::snprintf(buf, sizeof buf, "[%s]", os.c_str());
    std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), "%*s",
                  static_cast<int>(22 > std::strlen(buf) ? 22 - std::strlen(buf) : 0), "");
    return buf;
  }
  uint16_t mode = *e.unixMode;
  if (e.isDirectory) mode = static_cast<uint16_t>((mode & 07777) | 0040000);
  if (e.isSymlink) mode = static_cast<uint16_t>((mode & 07777) | 0120000);
  // An archive without owner ids reads as root's, as level 0 without the
  // Unix area does: an empty column is what front ends cannot parse.
  std::snprintf(buf, sizeof buf, "%s %5u/%-5u", permissionText(mode).c_str(), unsigned{e.uid.value_or(0)},
                unsigned{e.gid.value_or(0)});
  return buf;
}

// Folders, links and empty files show stars: there is nothing to compare.
std::string unixRatio(uint64_t packed, uint64_t original, bool nothing = false) {
  if (nothing || original == 0) return "******";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5.1f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(original));
  return buf;
}

// The layout of the classic Unix archiver's l and v, which archive managers
// parse column by column:
//   PERMSSN UID/GID [PACKED] SIZE RATIO [METHOD CRC] STAMP NAME
// With -q only the entry lines are printed.
int listUnixStyle(const CommandOptions& o, CommandOutput& out, bool verbose, StreamSelection& op) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const char* rule = verbose ? "---------- ----------- ------- ------- ------ ---------- ------------ -------------\n"
                             : "---------- ----------- ------- ------ ------------ --------------------\n";
  if (!o.quiet) {
    out.message(verbose ? " PERMSSN    UID  GID    PACKED    SIZE  RATIO METHOD CRC     STAMP          NAME\n"
                        : " PERMSSN    UID  GID      SIZE  RATIO     STAMP           NAME\n");
    out.message(rule);
  }
  char line[256];
  uint64_t orig = 0, packed = 0;
  size_t count = 0;
  while (const Entry* e = op.next()) {
    ++count;
    if (verbose) {
      std::snprintf(line, sizeof line, "%s %7llu %7llu %s %-5s %04x %s ", ownerColumns(*e).c_str(),
                    static_cast<unsigned long long>(e->packedSize), static_cast<unsigned long long>(e->originalSize),
                    unixRatio(e->packedSize, e->originalSize, e->isDirectory || e->isSymlink).c_str(), e->method.c_str(),
                    e->crc, entryStamp(*e, now).c_str());
    } else {
      std::snprintf(line, sizeof line, "%s %7llu %s %s ", ownerColumns(*e).c_str(),
                    static_cast<unsigned long long>(e->originalSize),
                    unixRatio(e->packedSize, e->originalSize, e->isDirectory || e->isSymlink).c_str(),
                    entryStamp(*e, now).c_str());
    }
    out.message(line + shownName(*e) + "\n");
    orig += e->originalSize;
    packed += e->packedSize;
  }
  if (!o.quiet) {
    out.message(rule);
    struct stat st;
    int64_t stamp = ::stat(o.archive.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : now;
    if (verbose) {
      std::snprintf(line, sizeof line, " Total %9zu files %7llu %7llu %s            %s\n", count,
                    static_cast<unsigned long long>(packed), static_cast<unsigned long long>(orig),
                    unixRatio(packed, orig).c_str(), unixStamp(stamp, now).c_str());
    } else {
      std::snprintf(line, sizeof line, " Total %9zu files %7llu %s %s\n", count,
                    static_cast<unsigned long long>(orig), unixRatio(packed, orig).c_str(),
                    unixStamp(stamp, now).c_str());
    }
    out.message(line);
  }
  return walkFailure(*op.reader(), out);
}

}  // namespace

int cmdList(const CommandOptions& o, CommandOutput& out, bool verbose) {
  StreamSelection op(o, out);
  if (!op.reader()) return op.rc;
  if (o.unixListing) return listUnixStyle(o, out, verbose, op);
  char line[256];
  uint64_t orig = 0, packed = 0;
  size_t files = 0;
  const char* rule =
      verbose ? "------------ ------------ ------ ------ ---- -- -------- ------------------- ----\n"
              : "------------ ------------------- ----\n";
  // -q: the entry lines alone.
  if (!o.quiet) {
    out.message(verbose ? "    ORIGINAL       PACKED  RATIO METHOD  CRC LV OS       MODIFIED            NAME\n"
                        : "    ORIGINAL MODIFIED            NAME\n");
    out.message(rule);
  }
  while (const Entry* e = op.next()) {
    if (verbose) {
      std::snprintf(line, sizeof line, "%12llu %12llu %s %-6s %04X %2d %-8s %-19s ",
                    static_cast<unsigned long long>(e->originalSize),
                    static_cast<unsigned long long>(e->packedSize), ratioText(*e).c_str(), e->method.c_str(),
                    e->crc, e->headerLevel, osName(e->osId).c_str(), timeText(*e).c_str());
    } else {
      std::snprintf(line, sizeof line, "%12llu %-19s ", static_cast<unsigned long long>(e->originalSize),
                    timeText(*e).c_str());
    }
    std::string note;
    if (e->headerError != ErrorCode::Ok) note = std::string("  [") + describe(e->headerError) + "]";
    out.message(line + shownName(*e) + note + "\n");
    // The comment on a line of its own, under the name.
    if (verbose && !e->comment.empty())
      out.message(std::string(std::strlen(line), ' ') + ": " + printableName(e->comment) + "\n");
    orig += e->originalSize;
    packed += e->packedSize;
    if (!e->isDirectory) ++files;
  }
  if (o.quiet) return walkFailure(*op.reader(), out);
  out.message(rule);
  Entry total;
  total.originalSize = orig;
  total.packedSize = packed;
  if (verbose) {
    std::snprintf(line, sizeof line, "%12llu %12llu %s %zu file(s)\n", static_cast<unsigned long long>(orig),
                  static_cast<unsigned long long>(packed), ratioText(total).c_str(), files);
  } else {
    std::snprintf(line, sizeof line, "%12llu %zu file(s)\n", static_cast<unsigned long long>(orig), files);
  }
  out.message(line);
  return walkFailure(*op.reader(), out);
}

namespace {
int stoppedByRequest(CommandOutput& out) {
  out.error("stopped on request");
  return kResultInterrupted;
}
}  // namespace

int cmdTest(const CommandOptions& o, CommandOutput& out) {
  StreamSelection op(o, out);
  if (!op.reader()) return op.rc;
  int rc = kResultOk;
  std::set<std::string> failed;
  size_t bad = 0, tested = 0;
  DiscardStream sink;
  if (WorkMeter* m = activeWorkMeter()) m->setTotal(op.reader()->fileSize());
  while (const Entry* e = op.next()) {
    if (workStopRequested()) return stoppedByRequest(out);
    ++tested;
    if (!o.quiet) out.progress("testing " + printableName(e->name));
    Status s = headerProblem(*op.reader(), *e);
    if (s) s = op.reader()->extractTo(*e, sink);
    if (!s && s.error().code == ErrorCode::Interrupted) return stoppedByRequest(out);
    if (!s) {
      rc = firstFailure(rc, report(out, s.error()));
      failed.insert(printableName(e->name));
      ++bad;
      continue;
    }
    out.message("ok  " + shownName(*e) + "\n");
  }
  rc = firstFailure(rc, walkFailure(*op.reader(), out, failed));
  if (rc == kResultOk) {
    out.message(std::to_string(tested) + " entries tested, no errors\n");
  } else {
    out.message(std::to_string(bad) + " of " + std::to_string(tested) + " entries failed\n");
  }
  return rc;
}

int cmdExtract(const CommandOptions& o, CommandOutput& out) {
  StreamSelection op(o, out);
  if (!op.reader()) return op.rc;
  Extractor ex(*op.reader(), o.baseDir);
  Extractor::Restore restore = ex.restore();
  restore.specialBits = o.specialBits;
  restore.existingFolders = o.overwrite;
  ex.setRestore(restore);
  ex.setNote([&](const std::string& text) { out.message(text); });
  int rc = kResultOk;
  std::set<std::string> failed;
  // A file already there is replaced with -f; otherwise the user is asked
  // per file; where nobody can be asked it is kept, and the command fails
  // so that a script sees that not everything came out.
  enum class Rest { Ask, ReplaceAll, KeepAll } rest = o.overwrite ? Rest::ReplaceAll : Rest::Ask;
  bool unasked = false;
  if (!o.overwrite) ex.setReplaceCheck([&](const Entry& e) {
    if (rest != Rest::Ask) return rest == Rest::ReplaceAll;
    switch (out.askOverwrite(printableName(e.name))) {
      case OverwriteAnswer::Yes:
        return true;
      case OverwriteAnswer::All:
        rest = Rest::ReplaceAll;
        return true;
      case OverwriteAnswer::Skip:
        rest = Rest::KeepAll;
        return false;
      case OverwriteAnswer::NotAsked:
        unasked = true;
        return false;
      case OverwriteAnswer::No:
        break;
    }
    return false;
  });
  // Outcomes come in the archive's order, each right after its question,
  // if it had one.
  // A target that takes no file (a base folder that cannot be made, a full
  // disk) is told once: every later entry would fail the same way.
  if (ex.targetUnusable()) return report(out, ex.baseFailure());
  bool toldUnusable = false;
  ex.setDone([&](const Entry& e, const Status& s, bool kept) {
    // A stop is told once, at the end, not for each entry it cut short.
    if (!s && s.error().code == ErrorCode::Interrupted) return;
    if (!s && ex.targetUnusable()) {
      if (toldUnusable) return;
      toldUnusable = true;
    }
    if (!s) {
      rc = firstFailure(rc, report(out, s.error()));
      failed.insert(s.error().entry);
      return;
    }
    if (kept) {
      if (unasked && o.skipUnasked) {
        if (!o.quiet) out.message("skipped " + shortenedForMessage(shownName(e)) + " (already there)\n");
        unasked = false;
      } else if (unasked) {
        out.error(shortenedForMessage(printableName(e.name)) + ": already there, not replaced (-f replaces it)");
        rc = firstFailure(rc, kResultFileExists);
        unasked = false;
      } else if (!o.quiet) {
        out.message("kept " + shortenedForMessage(shownName(e)) + "\n");
      }
      return;
    }
    if (!o.quiet) out.message("extracted " + shortenedForMessage(shownName(e)) + "\n");
  });
  Entry flat;
  if (WorkMeter* m = activeWorkMeter()) m->setTotal(op.reader()->fileSize());
  while (const Entry* e = op.next()) {
    if (workStopRequested() || ex.targetUnusable()) break;
    // -i: every file under its own name in the base folder; the folders
    // themselves are not made.
    if (o.flat) {
      if (e->isDirectory) continue;
      flat = *e;
      const size_t slash = e->name.find_last_of('/');
      if (slash != std::string::npos) flat.name.erase(0, slash + 1);
      e = &flat;
    }
    if (!o.quiet) out.progress("extracting " + printableName(e->name));
    ex.add(*e);
  }
  ex.wait();
  if (Status s = ex.finish(); !s && s.error().code != ErrorCode::Interrupted)
    rc = firstFailure(rc, report(out, s.error()));
  if (workStopRequested()) {
    out.error("stopped on request; the files extracted so far are kept");
    return kResultInterrupted;
  }
  return firstFailure(rc, walkFailure(*op.reader(), out, failed));
}

int cmdPrint(const CommandOptions& o, CommandOutput& out) {
  StreamSelection op(o, out);
  if (!op.reader()) return op.rc;
  DataOutStream sink(out);
  int rc = kResultOk;
  std::set<std::string> failed;
  while (const Entry* e = op.next()) {
    // -U without -q: each entry's data follows its name between rows of
    // colons, as the classic Unix archiver prints several entries.
    if (o.unixListing && !o.quiet && !e->isDirectory) {
      const std::string head = "::::::::\n" + printableName(e->name) + "\n::::::::\n";
      out.data(head.data(), head.size());
    }
    // As extraction does, a damaged header's data is not given out.
    Status s = headerProblem(*op.reader(), *e);
    if (s) s = op.reader()->extractTo(*e, sink);
    if (out.dataFailed()) {
      out.error("cannot write to standard output");
      return firstFailure(rc, kResultIoError);
    }
    if (!s) {
      rc = firstFailure(rc, report(out, s.error()));
      failed.insert(printableName(e->name));
    }
  }
  return firstFailure(rc, walkFailure(*op.reader(), out, failed));
}

}  // namespace lzh
