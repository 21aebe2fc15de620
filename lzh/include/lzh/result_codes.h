// Result codes of the command interpreter and the Unlha interface, and the
// one mapping from the library's errors to them.
//
// 0 is success. Every failure is a small negative number, so that its low
// 16 bits read negative as a signed 16-bit number: the program keeps only
// those bits of a result. The numbers are part of the interface (the
// program shows them, the tool exits with their absolute value): only
// append, never renumber. The table in lzh/README.md is the contract; this
// header follows it.
#pragma once

#include "lzh/error.h"

namespace lzh {

enum ResultCode : int {
  kResultOk = 0,
  // The command line is wrong: unknown command or switch, no archive, an
  // empty argument, a base folder where none is allowed.
  kResultBadCommandLine = -1,
  // The archive does not exist (a command that needs one) or cannot be
  // opened.
  kResultArchiveMissing = -2,
  // The file holds no LZH header.
  kResultNotAnArchive = -3,
  // A header is truncated or impossible, or its checksum or CRC is wrong.
  kResultBrokenHeader = -4,
  // An entry uses a method we cannot decode.
  kResultUnsupportedMethod = -5,
  // An entry's compressed data is invalid or runs past the end of the file.
  kResultCorruptData = -6,
  // An entry decoded, but its CRC differs from the header's.
  kResultCrcMismatch = -7,
  // A name given on the command line matches no entry of the archive.
  kResultEntryNotFound = -8,
  // A file to add, update or freshen from does not exist.
  kResultSourceMissing = -9,
  // Reading or writing a file failed (I/O error, disk full, permission).
  kResultIoError = -10,
  // The archive changed on disk while a rewrite was being prepared; the
  // archive is left as the other program wrote it.
  kResultArchiveChanged = -11,
  // SIGINT, SIGTERM or SIGHUP stopped the command; nothing was changed.
  kResultInterrupted = -12,
  // A name is unsafe to create or store: absolute, "..", a drive prefix,
  // control characters, a symbolic link leading out of the target folder.
  kResultUnsafePath = -13,
  // A name does not fit the chosen header level.
  kResultNameTooLong = -14,
  // A name cannot be decoded or encoded.
  kResultNameEncoding = -15,
  // The caller's buffer cannot hold the answer (a name, for instance).
  kResultBufferTooSmall = -16,
  // An Unlha handle that is not open, or no entry is current.
  kResultBadHandle = -17,
  // A size beyond what the format (or the chosen header level) can hold.
  kResultTooLarge = -18,
  // No more entries match (UnlhaFindFirst / UnlhaFindNext).
  kResultNoMoreEntries = -19,
  // f: the file of an entry named exactly differs from the entry but is
  // not newer, so it was not stored; nothing was written. (A file that
  // matches the entry is success: the entry already holds it.)
  kResultNotNewer = -20,
  // Memory ran out; the command stopped and nothing was changed.
  kResultOutOfMemory = -21,
  // e/x without -f: a file that is already there was kept, as nobody could
  // be asked whether to replace it.
  kResultFileExists = -22,
  // a, u, m: finished, but some files were skipped (they could not be
  // read, or vanished while the folders were walked); each was named. The
  // archive holds everything else.
  kResultSkippedFiles = -23,
  // A fault inside the library (something it threw that it never throws
  // by design): the command stopped; a rewrite left the archive as it was.
  kResultInternalError = -24,
};

// The result code a library error stands for.
inline int resultFor(ErrorCode code) {
  switch (code) {
    case ErrorCode::Ok:
      return kResultOk;
    case ErrorCode::NotAnArchive:
      return kResultNotAnArchive;
    case ErrorCode::TruncatedHeader:
    case ErrorCode::BadHeader:
    case ErrorCode::HeaderChecksum:
    case ErrorCode::HeaderCrc:
      return kResultBrokenHeader;
    case ErrorCode::UnsupportedMethod:
      return kResultUnsupportedMethod;
    case ErrorCode::CorruptData:
    case ErrorCode::TruncatedData:
      return kResultCorruptData;
    case ErrorCode::CrcMismatch:
      return kResultCrcMismatch;
    case ErrorCode::UnsafePath:
      return kResultUnsafePath;
    case ErrorCode::Io:
      return kResultIoError;
    case ErrorCode::ArchiveMissing:
      return kResultArchiveMissing;
    case ErrorCode::EntryNotFound:
      return kResultEntryNotFound;
    case ErrorCode::SourceMissing:
      return kResultSourceMissing;
    case ErrorCode::NameTooLong:
      return kResultNameTooLong;
    case ErrorCode::NameEncoding:
      return kResultNameEncoding;
    case ErrorCode::ArchiveChanged:
      return kResultArchiveChanged;
    case ErrorCode::Interrupted:
      return kResultInterrupted;
    case ErrorCode::InvalidArgument:
      return kResultBadCommandLine;
    case ErrorCode::BufferTooSmall:
      return kResultBufferTooSmall;
    case ErrorCode::TooLarge:
      return kResultTooLarge;
    case ErrorCode::OutOfMemory:
      return kResultOutOfMemory;
  }
  return kResultIoError;
}

// A command that goes on after a failed entry reports its first failure.
inline int firstFailure(int current, int next) { return current != kResultOk ? current : next; }

}  // namespace lzh
