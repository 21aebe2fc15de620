// Writing a new member of a rewrite from its file on disk: opening the
// source, the header it gets, and the member written in its turn straight
// into the transaction (compressed, or stored when that is not smaller).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "archive/old_entries.h"
#include "archive/rewrite_plan.h"
#include "archive/transaction.h"
#include "codec/encoder.h"
#include "format/header_writer.h"
#include "lzh/command.h"
#include "lzh/error.h"

namespace lzh {

// An error about member m: it names the member's entry.
Error memberError(ErrorCode code, const NewMember& m, std::string detail);
// s, naming m's entry when it names none.
Status withEntry(Status s, const NewMember& m);

EncodeMethod encodeMethodOf(const std::string& method);

// Gives m, which replaces entry e of the archive open at archiveFd (of
// archiveSize bytes) with a header of the given level, e's name fields as
// stored (m.keptName), so that the entry's name stays the same bytes. Left
// unset where they would not read as the same name there: a link (its
// target is in the name), a file for a folder or the other way round, a
// level-0 path at levels 1 and 2 or the other way round, a "\\" that a
// level-1 name field takes for a separator and others do not.
Status keepEntryName(NewMember& m, int level, const OldEntry& e, int archiveFd, uint64_t archiveSize);

// Opens a new member's source file with flags (beneath its folder when the
// member says so): a descriptor, or -1 with errno (EXDEV: a link on the
// way leads out of that folder).
int openMemberSource(const NewMember& m, int flags);

// Opens a new member's source file for reading; *st is what it was then.
Result<int> openSourceFile(const NewMember& m, struct stat* st);

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// The header of m's file as st describes it, with its sizes as the file's
// size (the caller sets what compression gives).
NewHeader headerFor(const NewMember& m, const MemberFormat& f, const struct stat& st);

// A program that saved the file again while it was read (an editor during
// a write-back) would leave a mix of two versions, with a CRC to match.
Status unchangedSinceOpen(int fd, const struct stat& st, const NewMember& m);

Status writeDirectory(ArchiveTransaction& tx, const NewMember& m, const MemberFormat& f);
// A symbolic link as a link entry: its target as it reads now.
Status writeSymlink(ArchiveTransaction& tx, const NewMember& m, const MemberFormat& f);
// progress, when given, receives "NAME NN%" lines for long files.
Status writeFile(ArchiveTransaction& tx, const NewMember& m, const MemberFormat& f, CommandOutput* progress);

}  // namespace lzh
