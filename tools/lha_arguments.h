// The `lha` front end's grammar, that of the classic Unix archiver which
// archive managers and scripts call:
//
//   lha [--archive-kanji-code=sjis|euc|utf8] [-]COMMAND[OPTIONS] ARCHIVE [FILES...]
//
// (the long option may also follow the command).
//
// turned into the arguments of the library's interpreter (the `lzh`
// grammar), so that both tools run the same code.
#pragma once

#include <string>
#include <vector>

#include "lzh/archive_reader.h"

namespace tools {

struct LhaCall {
  std::vector<std::string> args;  // for lzh::runCommand
  std::string archive;            // as given
  // The archive's names are needed to tell folders named on the line.
  bool needsEntryNames = false;
  lzh::NameEncoding nameEncoding = lzh::NameEncoding::Auto;  // --archive-kanji-code
  bool dryRun = false;            // n: show what would be done, do nothing
  bool create = false;            // c: args make a new archive, for the caller to put in place
  bool nothingToDo = false;       // d without names
  std::vector<std::string> files; // a, u, m under n: the files given
  std::string error;              // not empty: the line is refused
};

// The refusal of a, u and m with no files, worded as the classic archiver
// words it, since scripts written for it may look for it.
extern const char kNoFilesGiven[];

// `entryNames`: the names in the archive (read by the caller; empty when
// there is no archive). A folder given to x, e, p, d, l, v or t selects
// what is below it too, as archive managers expect when they name one.
LhaCall translateLha(const std::vector<std::string>& argv, const std::vector<std::string>& entryNames = {});

}  // namespace tools
