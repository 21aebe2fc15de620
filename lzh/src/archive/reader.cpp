#include "lzh/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/entry_data.h"
#include "archive/read_window.h"
#include "format/header_parser.h"
#include "format/name_codec.h"
#include "format/path_rules.h"

namespace lzh {
namespace {

// How far a self-extracting stub may reach before the first header.
constexpr uint64_t kSfxScanLimit = 1 << 20;
// More members than this in one archive is refused (each costs memory).
constexpr size_t kMaxEntries = 1000000;

Error ioError(const std::string& path, const char* what) {
  Error e = makeError(ErrorCode::Io, std::string(what) + ": " + std::strerror(errno));
  e.archive = path;
  return e;
}

// A walk's many small reads (a header, the byte after a member) come from
// one window of the file, so that a listing costs a read per window rather
// than two per member; small enough that a walk over large members does
// not read much more than their headers.
constexpr size_t kWalkWindow = 64 * 1024;
// What a header is parsed from where the window holds it: most headers are
// far shorter; a longer one is read on.
constexpr size_t kHeaderAhead = 4096;

// Stored name bytes with "/" for the 0xFF between folders, which no
// encoding decodes.
std::string slashed(std::string bytes) {
  for (char& c : bytes)
    if (c == '\xFF') c = '/';
  return bytes;
}

}  // namespace

// The reads of a walk, and where it stands. On the heap, so that the
// window's reads stay valid when the reader moves.
struct ArchiveReader::WalkState {
  explicit WalkState(int fd, uint64_t at)
      : window([fd](uint64_t off, void* buf, size_t n) { return preadFully(fd, off, buf, n); }, kWalkWindow),
        read([this](uint64_t o, void* buf, size_t n) { return window.read(o, buf, n); }),
        next(at) {}
  ReadWindow window;
  ReadAtFn read;
  uint64_t next;        // where the next header is
  bool ended = false;   // by the end marker, the end of the file or a broken header
  bool pending = false;  // current is an entry next() has not given out yet
  Entry current;
};

ArchiveReader::ArchiveReader(ArchiveReader&& o) noexcept { *this = std::move(o); }

ArchiveReader& ArchiveReader::operator=(ArchiveReader&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
    path_ = std::move(o.path_);
    entries_ = std::move(o.entries_);
    walkError_ = std::move(o.walkError_);
    walk_ = std::move(o.walk_);
    replay_ = o.replay_;
    nameCodePage_ = o.nameCodePage_;
    namesForced_ = o.namesForced_;
    prefix_ = o.prefix_;
    membersEnd_ = o.membersEnd_;
    fileSize_ = o.fileSize_;
    fileMtimeNs_ = o.fileMtimeNs_;
  }
  return *this;
}

ArchiveReader::~ArchiveReader() {
  if (fd_ >= 0) ::close(fd_);
}

long ArchiveReader::readAt(uint64_t offset, void* buf, size_t n) const { return preadFully(fd_, offset, buf, n); }

Result<ArchiveReader> ArchiveReader::openAt(const std::string& path, bool streaming, NameEncoding names) {
  ArchiveReader r;
  r.path_ = path;
  r.namesForced_ = names != NameEncoding::Auto;
  r.nameCodePage_ = names == NameEncoding::ShiftJis ? kCodePageCp932
                    : names == NameEncoding::EucJp  ? kCodePageEucJp
                    : names == NameEncoding::Utf8   ? kCodePageUtf8
                                                    : 0;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come, and a device may wait for its hardware; only a regular file is
  // read, so nothing else may block the open.
  r.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (r.fd_ < 0) {
    Error e = ioError(path, "cannot open");
    if (errno == ENOENT) e.code = ErrorCode::ArchiveMissing;
    return e;
  }
  struct stat st;
  if (::fstat(r.fd_, &st) != 0) return ioError(path, "cannot stat");
  if (!S_ISREG(st.st_mode)) {
    Error e = makeError(ErrorCode::NotAnArchive, S_ISDIR(st.st_mode) ? "a folder, not a file"
                                                                      : "not a regular file (a FIFO or a device)");
    e.archive = path;
    return e;
  }
  r.fileSize_ = static_cast<uint64_t>(st.st_size);
  r.fileMtimeNs_ = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;

  ReadAtFn read = [&r](uint64_t off, void* buf, size_t n) { return r.readAt(off, buf, n); };

  if (Status s = r.findMembers(read, streaming); !s) {
    Error e = s.error();
    e.archive = path;
    return e;
  }
  // A broken first header fails the open, streaming or not.
  if (r.walk_) r.walk_->pending = r.step(r.walk_->current);
  if (r.entries_.empty() && !(r.walk_ && r.walk_->pending) && r.walkError_) return *r.walkError_;
  return r;
}

Result<ArchiveReader> ArchiveReader::open(const std::string& path, NameEncoding names) {
  return openAt(path, false, names);
}

Result<ArchiveReader> ArchiveReader::openStream(const std::string& path, NameEncoding names) {
  return openAt(path, true, names);
}

const Entry* ArchiveReader::next() {
  if (!walk_) {
    // Behind a stub, the scan has walked the archive whole already.
    if (!replay_ || *replay_ >= entries_.size()) return nullptr;
    return &entries_[(*replay_)++];
  }
  if (walk_->pending) {
    walk_->pending = false;
    return &walk_->current;
  }
  if (!step(walk_->current)) return nullptr;
  return &walk_->current;
}

void ArchiveReader::skipTo(uint64_t offset) {
  if (!walk_) {
    while (replay_ && *replay_ < entries_.size() && entries_[*replay_].headerOffset < offset) ++*replay_;
    return;
  }
  if (walkError_) return;  // what stopped the walk stays its end
  walk_->pending = false;
  walk_->ended = false;
  walk_->next = offset;
}

std::string_view ArchiveReader::heldHeader(const Entry& e) const {
  if (!walk_) return {};
  const uint8_t* at = nullptr;
  const long n = walk_->window.hold(e.headerOffset, static_cast<size_t>(e.headerSize), &at);
  if (n < 0 || static_cast<uint64_t>(n) < e.headerSize) return {};
  return {reinterpret_cast<const char*>(at), static_cast<size_t>(e.headerSize)};
}

Status ArchiveReader::findMembers(const ReadAtFn& read, bool streaming) {
  uint8_t head[32] = {};
  long got = readAt(0, head, sizeof head);
  if (got < 0) return ioError(path_, "cannot read");
  // A header at the start, possibly cut short (the walk tells what is
  // wrong); an empty file is an archive without members.
  prefix_ = 0;
  if (got == 0 || (head[0] != 0 && got >= 7 && looksLikeMethod(head + 2) && (got <= 20 || head[20] <= 3))) {
    if (streaming) {
      beginWalk(0);
      return {};
    }
    walk(0);
    return {};
  }
  // Elsewhere the walks below decide where the archive is; a streaming
  // reader then gives out what they kept.
  if (streaming) replay_ = 0;
  // A first byte of 0 is an end marker, or the start of an unpadded level-2
  // header, which the walk accepts when its CRC holds; or the first byte of
  // a stub (an Amiga program starts with 00 00 03 F3).
  const bool leadingZero = head[0] == 0;
  if (leadingZero) {
    walk(0);
    if (!entries_.empty() || walkError_ || got == 1) return {};
  }

  // Behind a self-extracting stub: candidates that pass their level's
  // checks (8-bit sum, header CRC) and whose data fits the file are walked
  // in turn, each scan going on past the last walk's end. A stub may carry
  // a small archive of its own (a usage text) before the real one, which is
  // the last; so the last walk that finds members wins.
  uint64_t limit = std::min<uint64_t>(fileSize_, kSfxScanLimit + 32);
  std::vector<uint8_t> buf(static_cast<size_t>(limit));
  if (readAt(0, buf.data(), buf.size()) != static_cast<long>(buf.size()))
    return ioError(path_, "cannot read");
  // A stub full of method-like strings costs memory copies, not reads.
  ReadWindow window(read, kWalkWindow);
  ReadAtFn cached = [&window](uint64_t o, void* b, size_t n) { return window.read(o, b, n); };
  std::vector<Entry> best;
  std::optional<Error> bestError;
  uint64_t bestPrefix = 0, bestEnd = 0;
  for (size_t i = 1; i + 22 <= buf.size() && i <= kSfxScanLimit; ++i) {
    const uint8_t* p = buf.data() + i;
    if (p[2] != '-' || p[20] > 3 || !looksLikeMethod(p + 2)) continue;
    auto e = parseHeader(cached, i, fileSize_, true);
    if (!e || e->packedSize > fileSize_ - std::min(fileSize_, e->dataOffset)) continue;
    entries_.clear();
    walkError_.reset();
    if (!namesForced_) nameCodePage_ = 0;
    walk(i);
    if (entries_.empty()) continue;
    best = std::move(entries_);
    bestError = std::move(walkError_);
    bestPrefix = i;
    bestEnd = membersEnd_;
    if (membersEnd_ > i + 1) i = static_cast<size_t>(std::min<uint64_t>(membersEnd_, kSfxScanLimit + 1)) - 1;
  }
  entries_ = std::move(best);
  walkError_ = std::move(bestError);
  prefix_ = bestPrefix;
  membersEnd_ = bestEnd;
  if (!entries_.empty()) return {};
  walkError_.reset();
  // Zero bytes alone are an end marker with padding; anything else in front
  // of no member is a stub without its archive.
  if (leadingZero && std::all_of(buf.begin(), buf.end(), [](uint8_t c) { return c == 0; })) {
    walk(0);
    return {};
  }
  return makeError(ErrorCode::NotAnArchive, leadingZero ? "no archive behind the stub" : "");
}

void ArchiveReader::walk(uint64_t off) {
  beginWalk(off);
  Entry e;
  while (step(e)) {
    // An entry whose data runs past the end ends the walk (step set the
    // error) and is kept whatever the count.
    if (!walkError_ && entries_.size() >= kMaxEntries) {
      walkError_ = makeError(ErrorCode::TooLarge, "too many entries");
      walkError_->archive = path_;
      break;
    }
    entries_.push_back(std::move(e));
  }
  walk_.reset();
}

void ArchiveReader::beginWalk(uint64_t off) { walk_ = std::make_shared<WalkState>(fd_, off); }

bool ArchiveReader::step(Entry& out) {
  WalkState& w = *walk_;
  if (w.ended) return false;
  w.ended = true;  // until an entry is found
  const ReadAtFn& read = w.read;
  const uint64_t off = w.next;
  membersEnd_ = off;
  if (off >= fileSize_) return false;  // end of file without an end marker
  const uint8_t* at = nullptr;
  long held = w.window.hold(off, kHeaderAhead, &at);
  if (held < 1) {
    walkError_ = ioError(path_, "cannot read");
    return false;
  }
  const uint8_t b0 = at[0];
  bool strict = false;
  if (b0 == 0) {
    // An end marker, or a level-2 header of 256*k bytes that its writer
    // did not pad: accept it only when its header CRC vouches for it.
    if (held < 21 || !looksLikeMethod(at + 2) || at[20] != 2) return false;
    strict = true;
  }
  auto parse = [&](NameReading names) {
    // Held again: a long header's reads may have moved the window.
    held = w.window.hold(off, kHeaderAhead, &at);
    return parseHeaderInto(read, off, fileSize_, strict, names, out,
                           std::string_view(reinterpret_cast<const char*>(at), held > 0 ? held : 0));
  };
  Status parsed = parse({nameCodePage_, namesForced_});
  // The first name that carries no encoding decides it for the archive.
  if (parsed && nameCodePage_ == 0 && out.codePage == 0 && !isAscii(out.rawName) &&
      !isValidUtf8(slashed(out.rawName))) {
    nameCodePage_ = voteNames(off);
    parsed = parse({nameCodePage_, false});
  }
  if (!parsed) {
    if (strict) return false;
    walkError_ = parsed.error();
    walkError_->archive = path_;
    return false;
  }
  Entry& e = out;
  bool fits = e.dataOffset <= fileSize_ && e.packedSize <= fileSize_ - e.dataOffset;
  if (!fits) {
    e.headerError = ErrorCode::TruncatedData;
    e.headerErrorDetail = "data runs past the end of the file";
    walkError_ = entryError(ErrorCode::TruncatedData, e);
    membersEnd_ = fileSize_;
    return true;
  }
  w.next = e.endOffset();
  w.ended = false;
  return true;
}

uint32_t ArchiveReader::voteNames(uint64_t offset) const {
  const int fd = fd_;
  ReadWindow window([fd](uint64_t off, void* buf, size_t n) { return preadFully(fd, off, buf, n); }, kWalkWindow);
  ReadAtFn read = [&window](uint64_t o, void* buf, size_t n) { return window.read(o, buf, n); };
  NameEncodingVote vote;
  while (offset < fileSize_ && !vote.settled()) {
    uint8_t b0 = 0;
    if (read(offset, &b0, 1) != 1 || b0 == 0) break;
    auto e = parseHeader(read, offset, fileSize_, false, {kCodePageUtf8, true, true});
    if (!e) break;
    if (e->codePage == 0) vote.add(slashed(e->rawName));
    if (e->dataOffset > fileSize_ || e->packedSize > fileSize_ - e->dataOffset) break;
    offset = e->endOffset();
  }
  return vote.codePage();
}

Error ArchiveReader::entryError(ErrorCode code, const Entry& e, std::string detail) const {
  Error err = makeError(code, std::move(detail));
  err.archive = path_;
  err.entry = printableName(e.name);
  return err;
}

Status ArchiveReader::extractTo(const Entry& e, OutStream& out) const {
  if (e.isDirectory || e.isSymlink) return {};
  if (e.headerError == ErrorCode::TruncatedData) return entryError(ErrorCode::TruncatedData, e);
  EntryDataSource src{[this](uint64_t off, void* buf, size_t n) { return readAt(off, buf, n); }};
  if (Status s = streamEntryData(src, e, out); !s) {
    Error err = s.error();
    err.archive = path_;
    err.entry = printableName(e.name);
    return err;
  }
  return {};
}

}  // namespace lzh
