// lzh: the command-line archiver, a thin layer over the library's
// command interpreter. The arguments are the interpreter's own grammar, so
// the tool runs exactly the code path the program's command lines take.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console_output.h"
#include "percent_line.h"
#include "stdio_archive.h"
#include "lzh/command.h"

namespace {

const char kUsage[] =
    "usage: lzh COMMAND [SWITCHES] ARCHIVE [BASEDIR/] [NAMES...]\n"
    "commands:\n"
    "  l  list              v  verbose list        t  test every CRC\n"
    "  e  extract           x  extract (same as e) p  print to standard output\n"
    "  a  add or replace    u  update (newer only) f  freshen existing entries\n"
    "  d  delete            m  move (add, then delete the files)\n"
    "switches (before the archive):\n"
    "  -o5 -o6 -o7  method (-lh5- by default)   -z  store (-lh0-)\n"
    "  -h0 -h1 -h2  header level (2 by default) -r  recurse into folders\n"
    "  -L  a, u, m: follow symbolic links (stored as links by default)\n"
    "  -f  e, x: replace existing files without asking\n"
    "  -S  e, x: keep setuid, setgid and sticky bits\n"
    "  -i  e, x: each file under its own name, without its folders\n"
    "  -q  no progress, no \"extracted\"/\"added\" lines, no listing frame\n"
    "  -U  l, v: the PERMSSN UID/GID SIZE RATIO STAMP NAME layout\n"
    "  --archive-kanji-code=sjis|euc|utf8 (-ks -ke -ku)  read stored names so\n"
    "               (by default the archive's names tell their encoding)\n"
    "  --           ends the switches\n"
    "The archive \"-\" is standard input (l v t e x p) or output (a u m).\n"
    "lzh --version prints the version.\n"
    "An argument ending in \"/\" right after the archive is the base folder:\n"
    "e and x extract into it, a u m f read files from it.\n"
    "Exit status: 0 on success, otherwise the result code without its sign.\n";

}  // namespace

int main(int argc, char** argv) {
  if (int status = tools::answerHelpOrVersion(argc, argv, kUsage, "lzh"); status >= 0) return status;
  std::vector<std::string> args(argv + 1, argv + argc);
  tools::ConsoleOutput out("lzh");
  tools::StdioArchive stdio;
  if (std::string why = stdio.prepare(args, out); !why.empty()) {
    out.error(why);
    return 1;
  }
  int rc;
  {
    tools::PercentLine percent(out, tools::wantsPercentLine(args));
    rc = lzh::runCommand(args, out);
  }
  rc = stdio.finish(rc, out);
  return tools::finishCommand(out, rc);
}
