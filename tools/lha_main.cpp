// lha: the classic Unix archiver's command line on the library's command
// interpreter, for the archive managers and scripts that call `lha`.
// Installed as kobune-lha and offered to the system as `lha`.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console_output.h"
#include "lha_arguments.h"
#include "percent_line.h"
#include "stdio_archive.h"
#include "lzh/archive_reader.h"
#include "lzh/command.h"
#include "lzh/result_codes.h"

namespace {

const char kUsage[] =
    "usage: lha [-]COMMAND[OPTIONS] ARCHIVE [FILES...]\n"
    "commands:\n"
    "  a  add or replace (folders with their contents)   u  update (newer only)\n"
    "  c  create a new archive (replacing one there)\n"
    "  m  move (add, then delete the files)               d  delete entries\n"
    "  x  extract (e: the same)                           p  print to standard output\n"
    "  l  list                      v  verbose list       t  test every CRC\n"
    "options (glued to the command, as in \"xfw=out\"):\n"
    "  q  quiet            f  replace existing files without asking\n"
    "  i  extract without the stored folders               n  show what would be done\n"
    "  o5 o6 o7  method (-lh5- by default)                  z  store (-lh0-)\n"
    "  0 1 2  header level of new entries (2 by default)\n"
    "  w=DIR  extract into DIR (the last option)\n"
    "  --archive-kanji-code=sjis|euc|utf8  read stored names so (before the archive)\n"
    "The archive \"-\" is standard input (l v t x e p) or output (a c u m).\n"
    "Exit status: 0 on success, otherwise a result code of the lzh command.\n";

// c: a new, empty file beside the archive for the command to fill;
// empty (errno set) when none can be made.
std::string newFileBeside(const std::string& archive) {
  const size_t slash = archive.find_last_of('/');
  const size_t cut = slash == std::string::npos ? 0 : slash + 1;
  std::string path(archive, 0, cut);
  path.append(1, '.').append(archive, cut, std::string::npos).append(".new-XXXXXX");
  int fd = ::mkstemp(path.data());
  if (fd < 0) return {};
  // The mode of the archive it replaces, as a file written over keeps it.
  struct stat old;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, ::stat(archive.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? old.st_mode & 0777 : 0666 & ~mask);
  ::close(fd);
  return path;
}

// The archive's entries are all gone: the classic archiver removes it.
void removeIfEmpty(const std::string& archive) {
  auto r = lzh::ArchiveReader::open(archive);
  if (r && r->entries().empty() && !r->walkError() && r->sfxPrefixSize() == 0) ::unlink(archive.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = tools::answerHelpOrVersion(argc, argv, kUsage, "lha"); status >= 0) return status;
  const std::vector<std::string> line(argv + 1, argv + argc);
  tools::LhaCall call = tools::translateLha(line);
  // The archive's names, for folders named on the line (read only then:
  // a plain listing or extraction walks the archive once).
  if (call.error.empty() && call.needsEntryNames && call.archive != "-") {
    std::vector<std::string> names;
    if (auto r = lzh::ArchiveReader::open(call.archive, call.nameEncoding))
      for (const lzh::Entry& e : r->entries()) names.push_back(e.name);
    call = tools::translateLha(line, names);
  }
  tools::ConsoleOutput out("lha");
  if (!call.error.empty()) {
    out.error(call.error == tools::kNoFilesGiven ? call.error : call.error + " (lha --help shows the grammar)");
    return 1;
  }
  if (call.nothingToDo) {
    out.error(tools::kNoFilesGiven);
    return 0;
  }
  int rc = 0;
  if (call.dryRun && call.args.empty()) {
    for (const std::string& f : call.files) out.message("would store " + f + "\n");
    return tools::finishCommand(out, rc);
  }
  std::vector<std::string> args = call.args;
  std::string fresh;
  if (call.create && call.archive != "-") {
    fresh = newFileBeside(call.archive);
    if (fresh.empty()) {
      out.error(call.archive + ": cannot make the new archive beside it: " + std::strerror(errno));
      return tools::exitStatus(lzh::kResultIoError);
    }
    args[tools::archiveIndex(args)] = fresh;
    out.showPathAs(fresh, call.archive);
  }
  tools::StdioArchive stdio;
  if (std::string why = stdio.prepare(args, out); !why.empty()) {
    out.error(why);
    return 1;
  }
  {
    tools::PercentLine percent(out, tools::wantsPercentLine(args));
    rc = lzh::runCommand(args, out);
  }
  rc = stdio.finish(rc, out);
  if (!fresh.empty()) {
    const bool made = rc == lzh::kResultOk || rc == lzh::kResultSkippedFiles;
    if (made && ::rename(fresh.c_str(), call.archive.c_str()) != 0) {
      out.error(call.archive + ": cannot put the new archive in place: " + std::strerror(errno));
      rc = lzh::kResultIoError;
    }
    if (!made || rc == lzh::kResultIoError) ::unlink(fresh.c_str());
  }
  if (rc == lzh::kResultOk && call.args[0] == "d" && call.archive != "-") removeIfEmpty(call.archive);
  return tools::finishCommand(out, rc);
}
