// The command interpreter's parts: parsed options and one function per
// command. interpreter.cpp parses and dispatches.
#pragma once

#include <string>
#include <vector>

#include "lzh/archive_reader.h"
#include "lzh/command.h"
#include "lzh/entry.h"
#include "lzh/error.h"
#include "lzh/result_codes.h"

namespace lzh {

class OldEntries;  // archive/rewrite.h

class FileIo;  // archive/file_io.h

struct CommandOptions {
  char command = 0;               // l v t e x p a u f d m
  std::string method = "-lh5-";   // -o5 -o6 -o7, -z gives "-lh0-"
  int headerLevel = 2;            // -h0 -h1 -h2
  bool headerLevelGiven = false;  // one of those switches was given
  bool recurse = false;           // -r
  bool followLinks = false;       // -L: a, u, m store what links lead to, not the links
  bool skipUnasked = false;       // -K: e/x keep files nobody can be asked about, and do not fail
  bool verbose = false;           // -v: u names the files it leaves because they are not newer
  bool keepPaths = false;         // -P: a, u, m store "../e/b.txt" as "e/b.txt", not "b.txt"
  bool overwrite = false;         // -f: e/x replace existing files unasked
  bool specialBits = false;       // -S: e/x keep setuid, setgid and sticky bits
  bool quiet = false;             // -q: no progress lines, no listing frame
  bool flat = false;              // -i: e/x store each file under its own name
  bool unixListing = false;       // -U: l/v in the PERMSSN UID/GID layout
  // --check-kept: a rewrite decodes every entry it copies unchanged, to
  // note damage carried forward (it costs what `t` of those entries costs).
  bool checkKept = false;
  // --archive-kanji-code=sjis|euc|utf8 (-ks -ke -ku): how stored names
  // are read; by default the archive's names decide.
  NameEncoding nameEncoding = NameEncoding::Auto;
  std::string archive;
  std::string baseDir;             // ends in "/" when given
  std::vector<std::string> names;  // entry names, wildcards or files
  // The operations of a rewrite on its temporary file and the archive's
  // folder (sources and the archive are read directly); null is the real
  // file system. Tests put a faulty one here; the command line cannot.
  FileIo* io = nullptr;
  // How long a rewrite waits for another rewrite of the same archive to
  // end before it gives up with ArchiveChanged. Tests shorten it; the
  // command line cannot.
  int lockWaitMs = 10000;
};

// Parses already-split arguments: COMMAND [SWITCHES] ARCHIVE [BASEDIR/]
// [NAMES...]. Errors are InvalidArgument with the reason in the detail.
Result<CommandOptions> parseArguments(const std::vector<std::string>& args);

// Reading commands.
int cmdList(const CommandOptions& o, CommandOutput& out, bool verbose);
int cmdTest(const CommandOptions& o, CommandOutput& out);
int cmdExtract(const CommandOptions& o, CommandOutput& out);
int cmdPrint(const CommandOptions& o, CommandOutput& out);
// Writing commands.
int cmdAdd(const CommandOptions& o, CommandOutput& out);      // a, u, m
int cmdFreshen(const CommandOptions& o, CommandOutput& out);  // f
int cmdDelete(const CommandOptions& o, CommandOutput& out);   // d

// Shown to the user; returns the error's result code.
int report(CommandOutput& out, const Error& e);

// The entries (indexes, in archive order) a name given on the command line
// selects: the entry of exactly that name when there is one, even when the
// name holds "*" or "?" (legal in file names), so that "what?.txt" does not
// also take "whatx.txt"; else the entries it matches as a wildcard pattern.
std::vector<size_t> selectEntries(const OldEntries& entries, const std::string& name);

// The error of a name that selects no entry of the archive.
Error noSuchEntry(const std::string& archive, const std::string& name);

// Runs parsed options (what runCommand does after parsing).
int runParsed(const CommandOptions& o, CommandOutput& out);

}  // namespace lzh
