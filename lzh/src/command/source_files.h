// The files an a, u or m command reads, and the names they are stored
// under.
//
// A FILE argument is read from BASEDIR + FILE (from FILE itself when it is
// absolute or no base folder is given) and stored under FILE with empty and
// "." components dropped. A FILE that is absolute or climbs with ".." is
// stored under its last component only: `a ARCHIVE /home/me/memo.txt`
// stores "memo.txt". With -r a folder brings its contents, stored below the
// folder's own stored name, in name order; without -r a folder is stored
// as a directory entry alone.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/rewrite_plan.h"
#include "archive/transaction.h"
#include "command/commands.h"
#include "lzh/error.h"

namespace lzh {

// A file or folder found, as the member the rewrite makes of it.
using SourceFile = NewMember;

// The stored name for a FILE argument; empty for "." and "/". An argument
// that is absolute or climbs with ".." is stored under its last component,
// or, with keepPath, under what follows its leading "/", "." and ".."
// components ("../e/b.txt" as "e/b.txt"; one with ".." further in still
// under its last component).
std::string storedNameForArgument(std::string_view arg, bool keepPath = false);

// The files of the FILE arguments of o, one at a time: each argument in
// turn, a folder before its contents, a folder's contents in name order.
// What it holds is the listings of the folders it is in (one per level of
// depth), not the files it gave out, so that a tree of any number of files
// costs the same.
//
// Symbolic links, named or met in a folder, are given as links (the
// member's isSymlink), unless o.followLinks: then what a link leads to is
// given in its place (a link that leads nowhere stays a link), and a
// folder is never entered twice on one road down, so that a link to a
// folder above cannot loop.
//
// The archive itself (archive) is never given out. Errors: SourceMissing
// for a missing FILE (found by start(), before any file is given out), Io
// for one that is not a file, folder or link, InvalidArgument when two
// different files would get the same stored name. A file met in a folder
// that vanished during the walk, cannot be looked at or may not be read,
// and a folder whose contents cannot be read, are left out with an error
// line on out and counted (skipped()); the walk goes on. Notes (special files met in a folder)
// go to out as they are met.
class SourceWalk {
 public:
  static Result<SourceWalk> start(const CommandOptions& o, const FileIdentity& archive, CommandOutput& out);

  // The next file into *f; *end at the end.
  Status next(SourceFile* f, bool* end);

  // Leaves out the file of identity id too (the temporary file a rewrite
  // writes the new archive to, beside the archive).
  void leaveOut(const FileIdentity& id) { leftOut_ = id; }

  // Whether a file stored as name could come out of this walk: the name is
  // that of an argument or lies below one.
  bool mayGive(std::string_view name) const;

  // Whether name is the stored name of a FILE argument itself.
  bool isArgument(std::string_view name) const { return argNames_.count(std::string(name)) > 0; }

  // How many files and folders' contents were left out so far because
  // they vanished or could not be read.
  size_t skipped() const { return skipped_; }

 private:
  struct Argument {
    std::string stored;
    std::string path;
    struct stat st;
  };
  // One folder being walked: its entries' names, sorted, in one buffer.
  struct Folder {
    std::string stored;
    std::string prefix;  // its path, ending in '/'
    std::string names;   // each name ends in '\0'
    std::vector<uint32_t> starts;
    size_t at = 0;
    dev_t device = 0;
    ino_t inode = 0;
  };

  SourceWalk(const CommandOptions& o, const FileIdentity& archive, CommandOutput& out)
      : o_(&o), archive_(archive), out_(&out) {}
  Status give(const std::string& stored, const std::string& path, const struct stat& st, bool explicitArg,
              SourceFile* f, bool* given);
  void enter(const std::string& stored, const std::string& path, const struct stat& st);
  void skip(const std::string& path, const std::string& why);
  bool walking(const struct stat& st) const;
  bool contested(const std::string& name) const;

  const CommandOptions* o_;
  FileIdentity archive_;
  FileIdentity leftOut_;
  CommandOutput* out_;
  std::vector<Argument> args_;
  size_t nextArg_ = 0;
  size_t current_ = 0;  // the argument being walked
  std::vector<Folder> folders_;
  // The stored names of the arguments, with how many arguments have each.
  std::unordered_map<std::string, uint32_t> argNames_;
  // Whether two arguments can give the same stored name (one is the other,
  // or lies below it). Only then are names remembered, and only those that
  // more than one argument could give.
  bool overlap_ = false;
  struct Seen {
    dev_t device;
    ino_t inode;
    std::string path;
  };
  std::unordered_map<std::string, Seen> seen_;
  size_t skipped_ = 0;
};

}  // namespace lzh
