#include "lzh/error.h"

#include "format/path_rules.h"

namespace lzh {

const char* describe(ErrorCode code) {
  switch (code) {
    case ErrorCode::Ok:
      return "no error";
    case ErrorCode::NotAnArchive:
      return "not an LZH archive";
    case ErrorCode::TruncatedHeader:
      return "truncated header";
    case ErrorCode::BadHeader:
      return "invalid header";
    case ErrorCode::HeaderChecksum:
      return "header checksum mismatch";
    case ErrorCode::HeaderCrc:
      return "header CRC mismatch";
    case ErrorCode::UnsupportedMethod:
      return "unsupported method";
    case ErrorCode::CorruptData:
      return "corrupt compressed data";
    case ErrorCode::CrcMismatch:
      return "CRC mismatch";
    case ErrorCode::TruncatedData:
      return "truncated data";
    case ErrorCode::UnsafePath:
      return "unsafe path";
    case ErrorCode::Io:
      return "I/O error";
    case ErrorCode::EntryNotFound:
      return "no such entry";
    case ErrorCode::NameTooLong:
      return "name too long";
    case ErrorCode::NameEncoding:
      return "name cannot be converted";
    case ErrorCode::ArchiveChanged:
      return "archive changed on disk";
    case ErrorCode::Interrupted:
      return "interrupted";
    case ErrorCode::InvalidArgument:
      return "invalid argument";
    case ErrorCode::BufferTooSmall:
      return "buffer too small";
    case ErrorCode::TooLarge:
      return "too large";
    case ErrorCode::ArchiveMissing:
      return "no such archive";
    case ErrorCode::SourceMissing:
      return "no such file";
    case ErrorCode::OutOfMemory:
      return "out of memory";
  }
  return "unknown error";
}

Error makeError(ErrorCode code, std::string detail) {
  Error e;
  e.code = code;
  e.detail = std::move(detail);
  return e;
}

std::string Error::message() const {
  std::string m;
  const std::string entry = shortenedForMessage(this->entry);
  // The name the user gave comes first: "memo.txt: no such entry in a.lzh",
  // "nofile.txt: no such file".
  if ((code == ErrorCode::EntryNotFound || code == ErrorCode::SourceMissing) && !entry.empty()) {
    m = entry + ": " + describe(code);
    if (!archive.empty() && code == ErrorCode::EntryNotFound) m += " in " + archive;
    if (!detail.empty()) m += " (" + detail + ")";
    return m;
  }
  if (!archive.empty()) m += archive + ": ";
  m += describe(code);
  // "unsupported method -lh9- in NAME": the method reads as part of the text.
  const bool inlineDetail = code == ErrorCode::UnsupportedMethod && !detail.empty();
  if (inlineDetail) m += " " + detail;
  if (!entry.empty()) m += " in " + entry;
  if (hasOffset) m += " at offset " + std::to_string(offset);
  if (!detail.empty() && !inlineDetail) m += " (" + detail + ")";
  return m;
}

}  // namespace lzh
