// lha: the classic Unix archiver's command line on the library's command
// interpreter, for the archive managers and scripts that call `lha`.
// Installed as kobune-lha and offered to the system as `lha`.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console_output.h"
#include "lha_arguments.h"
#include "lzh/archive_reader.h"
#include "lzh/command.h"

namespace {

const char kUsage[] =
    "usage: lha [-]COMMAND[OPTIONS] ARCHIVE [FILES...]\n"
    "commands:\n"
    "  a  add or replace (folders with their contents)   u  update (newer only)\n"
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
    "Exit status: 0 on success, otherwise a result code of the lzh command.\n";

}  // namespace

int main(int argc, char** argv) {
  if (int status = tools::answerHelpOrVersion(argc, argv, kUsage, "lha"); status >= 0) return status;
  const std::vector<std::string> line(argv + 1, argv + argc);
  tools::LhaCall call = tools::translateLha(line);
  // The archive's names, for folders named on the line (read only then:
  // a plain listing or extraction walks the archive once).
  if (call.error.empty() && call.needsEntryNames) {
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
  int rc = 0;
  if (call.dryRun && call.args.empty()) {
    for (const std::string& f : call.files) out.message("would store " + f + "\n");
  } else {
    rc = lzh::runCommand(call.args, out);
  }
  return tools::finishCommand(out, rc);
}
