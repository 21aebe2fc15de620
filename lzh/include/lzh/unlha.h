// The archiver interface the program calls in process. Every change to an
// archive is one command line in the `lzh` tool's grammar, so the program
// and the tool run the same code; the handle calls let the window walk a
// listing without parsing text. Texts are UTF-8, names use "/".
//
// Results: 0 is success; every failure is one of the small negative result
// codes of lzh/result_codes.h (the table in lzh/README.md), whose low 16
// bits read negative as a signed 16-bit number too. Nothing is thrown to
// the caller: memory running out is kResultOutOfMemory, and anything else
// thrown inside the library is a fault of its own, kResultInternalError
// (Unlha's output then says "internal error: ..."), never an I/O error.
// The library keeps no state between calls except the handles of
// UnlhaOpenArchive: every call reads the archive afresh.
#pragma once

#include <cstdint>

#include "lzh/work_meter.h"

using HARC = std::uint32_t;  // 0 is no archive

// Runs one command line (lzh/README.md: COMMAND [SWITCHES] ARCHIVE
// [BASEDIR/] [NAMES...]). The command's messages (a listing for `l`) go to
// output, cut to outputSize - 1 bytes and always NUL-ended when outputSize
// is not 0. owner is not used.
int Unlha(void* owner, const char* commandLine, char* output, std::uint32_t outputSize);

// Unlha with a meter that other threads may read while the command runs
// (bytes of the archive read by e, x and t of its size; bytes written and
// checked by a rewrite, whose total is left 0) and through which they may
// stop it: the command then ends at its next block with
// kResultInterrupted, a rewrite leaving the archive as it was, an
// extraction keeping the files it had finished. One command at a time is
// metered in a process; meter may be null.
int UnlhaMetered(void* owner, const char* commandLine, char* output, std::uint32_t outputSize,
                 lzh::WorkMeter* meter);

// The number of file entries (directory entries are not counted), as a
// full int: counts above 32767 are returned as they are. The path may stand
// in one pair of double quotes.
int UnlhaGetFileCount(const char* archivePath);

// Opens the archive for FindFirst/FindNext, which read its headers one at a
// time (the handle keeps the file open, so an archive replaced meanwhile is
// still read as it was opened); 0 when the archive cannot be read. owner
// and mode are not used.
HARC UnlhaOpenArchive(void* owner, const char* archivePath, std::uint32_t mode);

// Makes the first entry matching wildName current ("*.*", "*", "" and null
// match every entry; otherwise "*" and "?" are wildcards over the whole
// path). info is not filled. kResultNoMoreEntries when none matches; in
// an archive whose walk stopped at a damage, the damage's result code
// instead (the entries behind it are unknown).
int UnlhaFindFirst(HARC archive, const char* wildName, void* info);
int UnlhaFindNext(HARC archive, void* info);

// Copies the current entry's name with its NUL into buffer and returns its
// length in bytes; a buffer too small for the whole name gets an empty
// text and kResultBufferTooSmall, never a cut name.
int UnlhaGetFileName(HARC archive, char* buffer, int bufferSize);

int UnlhaCloseArchive(HARC archive);

// What a listing tells of the current entry besides its name.
struct UnlhaEntryInfo {
  std::uint64_t originalSize;
  std::uint64_t packedSize;
  std::int64_t mtime;  // seconds since 1970-01-01 UTC
  int hasTime;         // 0 when the header stores no time (mtime is then 0)
  char method[8];      // the five characters ("-lh5-") and a NUL
};

// Fills info for the current entry; 0, or kResultBadHandle (also for a
// null info).
int UnlhaGetEntryInfo(HARC archive, UnlhaEntryInfo* info);

// The current entry's modification time as MS-DOS date (high half of the
// stamp) and time (low half), in local time.
int UnlhaGetDate(HARC archive);
int UnlhaGetTime(HARC archive);
