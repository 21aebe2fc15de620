// Reading an LZH archive: find the first header (also behind a
// self-extracting stub), walk every member, and stream a member's original
// bytes with its CRC checked.
//
//   auto r = lzh::ArchiveReader::open(path);
//   if (!r) report(r.error());
//   for (const lzh::Entry& e : r->entries()) ...
//   r->walkError();            // set when a broken header stopped the walk
//   r->extractTo(e, sink);     // decodes, checks the CRC
//
// The reader keeps the file open; it is movable, not copyable. All reads go
// through pread, so a const reader may be used from several places at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/entry.h"
#include "lzh/error.h"

namespace lzh {

class OutStream;  // io/stream.h

// How the names of an archive are read. Auto: a name by its UTF-16 copy
// (0x44/0x45) or its code page (0x46) where it has one; of the names that
// carry neither, valid non-ASCII UTF-8 as UTF-8, the others by the
// encoding they decode in as a whole: CP932 when all decode cleanly in it,
// else EUC-JP when all do so (Unix builds of the classic archiver wrote it).
// The others read so every name that carries neither a UTF-16 copy nor a
// code page of its own.
enum class NameEncoding { Auto, ShiftJis, EucJp, Utf8 };

class ArchiveReader {
 public:
  // Opens and walks the archive. Fails when the file cannot be read or holds
  // no LZH header at all (also when its very first header is broken, or a
  // stub has no member behind it: NotAnArchive). When a
  // later header is broken, open succeeds: entries() holds the members before
  // it and walkError() tells what stopped the walk.
  static Result<ArchiveReader> open(const std::string& path, NameEncoding names = NameEncoding::Auto);

  // Opens the archive as open() does, but leaves entries() empty: next()
  // walks the members one at a time, so that memory stays the same however
  // many there are. The walk, walkError() and membersEnd() are open()'s
  // (membersEnd() once next() has returned null); only open() refuses more
  // than a million entries, since it keeps them all. (An archive behind a
  // stub is the exception: finding it walks it whole, and next() gives out
  // the entries that walk kept.)
  static Result<ArchiveReader> openStream(const std::string& path, NameEncoding names = NameEncoding::Auto);
  // The next member of a reader from openStream(), valid until the next
  // call; null once the walk has ended (walkError() then tells whether a
  // broken header ended it). Always null for a reader from open().
  const Entry* next();
  // For a reader from openStream(): the walk goes on with the member whose
  // header is at offset, leaving out those before it unparsed (a rewrite
  // compares the bytes it copied instead). offset must be where a member
  // or the end marker is; anything else is what the walk there finds.
  void skipTo(uint64_t offset);
  // For a reader from openStream(): the bytes of e's header (e the entry
  // next() gave last) from the walk's window, which holds them already for
  // all but long headers (those it reads in again); empty when it cannot
  // give them whole (a header of tens of kilobytes, an archive behind a
  // stub). Valid until the next call of next().
  std::string_view heldHeader(const Entry& e) const;

  ArchiveReader(ArchiveReader&& other) noexcept;
  ArchiveReader& operator=(ArchiveReader&& other) noexcept;
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  ~ArchiveReader();

  const std::string& path() const { return path_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::optional<Error>& walkError() const { return walkError_; }

  // Bytes before the first header (a self-extracting stub); 0 for a plain
  // archive.
  uint64_t sfxPrefixSize() const { return prefix_; }
  // Offset just past the last member's data: where the end marker is, or
  // would be. A rewrite keeps [0, sfxPrefixSize()) and replaces the rest.
  uint64_t membersEnd() const { return membersEnd_; }
  uint64_t fileSize() const { return fileSize_; }
  // Size and modification time (ns) of the file when it was opened; a
  // rewrite compares them to detect a change on disk.
  int64_t fileMtimeNs() const { return fileMtimeNs_; }

  // Decodes the entry's data into out and checks its CRC. Errors name the
  // entry: UnsupportedMethod, CorruptData, CrcMismatch, TruncatedData, Io.
  // A directory or symbolic link writes nothing and succeeds.
  Status extractTo(const Entry& e, OutStream& out) const;

  // Reads up to n bytes at offset; returns the count or -1.
  long readAt(uint64_t offset, void* buf, size_t n) const;

 private:
  struct WalkState;
  ArchiveReader() = default;
  static Result<ArchiveReader> openAt(const std::string& path, bool streaming, NameEncoding names);
  // Finds the first member (behind a stub, perhaps) and walks from there;
  // streaming, a plain archive is left for next() to walk.
  Status findMembers(const ReadAtFn& read, bool streaming);
  void walk(uint64_t offset);
  void beginWalk(uint64_t offset);
  bool step(Entry& out);
  // The code page of the names that carry none, decided from the headers
  // from offset on (those before held only ASCII names).
  uint32_t voteNames(uint64_t offset) const;
  Error entryError(ErrorCode code, const Entry& e, std::string detail = {}) const;

  int fd_ = -1;
  std::string path_;
  std::vector<Entry> entries_;
  std::optional<Error> walkError_;
  uint64_t prefix_ = 0;
  uint64_t membersEnd_ = 0;
  uint64_t fileSize_ = 0;
  int64_t fileMtimeNs_ = 0;
  std::shared_ptr<WalkState> walk_;
  std::optional<size_t> replay_;  // the next of entries_ next() gives, behind a stub
  uint32_t nameCodePage_ = 0;     // for names without their own; 0 until decided
  bool namesForced_ = false;      // nameCodePage_ holds for every name field
};

// Wildcard match of a stored path ("*" and "?" match any characters
// including "/"; no other specials). A pattern without wildcards must equal
// the whole stored path.
bool matchEntryName(const std::string& pattern, const std::string& name);

}  // namespace lzh
