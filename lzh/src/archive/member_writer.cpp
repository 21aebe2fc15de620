#include "archive/member_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/file_beneath.h"
#include "archive/read_window.h"
#include "codec/encoder.h"
#include "format/crc16.h"
#include "format/header_parser.h"
#include "format/path_rules.h"
#include "io/stream.h"

namespace lzh {
namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr uint64_t kProgressStep = 4 << 20;

}  // namespace

Error memberError(ErrorCode code, const NewMember& m, std::string detail) {
  Error e = makeError(code, std::move(detail));
  e.entry = printableName(m.storedName);
  return e;
}

namespace {

// The source file of a new member, read once front to back (twice when the
// compressed form turns out larger and the member is stored instead).
class SourceStream final : public InStream {
 public:
  SourceStream(int fd, const ArchiveTransaction& tx, const NewMember& m, uint64_t size,
               CommandOutput* progress)
      : fd_(fd), tx_(tx), member_(m), size_(size), progress_(progress) {}

  long read(void* buf, size_t n) override {
    if (!tx_.checkInterrupt()) {
      interrupted_ = true;
      return -1;
    }
    ssize_t r;
    do r = ::read(fd_, buf, n);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
      errno_ = errno;
      return -1;
    }
    done_ += static_cast<uint64_t>(r);
    if (progress_ && size_ >= kProgressStep && done_ >= nextReport_) {
      nextReport_ = done_ + kProgressStep;
      progress_->progress(printableName(member_.storedName) + " " +
                          std::to_string(std::min<uint64_t>(100, done_ * 100 / size_)) + "%");
    }
    return static_cast<long>(r);
  }

  bool rewind() {
    done_ = 0;
    nextReport_ = 0;
    return ::lseek(fd_, 0, SEEK_SET) == 0;
  }

  // Why a read failed, as the error to report.
  Error failure(const ArchiveTransaction& tx) const {
    if (interrupted_) return tx.checkInterrupt().error();
    return memberError(ErrorCode::Io, member_,
                       "cannot read " + member_.sourcePath + ": " + std::strerror(errno_ ? errno_ : EIO));
  }

 private:
  int fd_;
  const ArchiveTransaction& tx_;
  const NewMember& member_;
  uint64_t size_;
  CommandOutput* progress_;
  uint64_t done_ = 0;
  uint64_t nextReport_ = 0;
  int errno_ = 0;
  bool interrupted_ = false;
};

class TransactionOutStream final : public OutStream {
 public:
  explicit TransactionOutStream(ArchiveTransaction& tx) : tx_(tx) {}
  bool write(const void* buf, size_t n) override {
    status_ = tx_.write(buf, n);
    return status_.ok();
  }
  const Status& status() const { return status_; }

 private:
  ArchiveTransaction& tx_;
  Status status_;
};

}  // namespace

EncodeMethod encodeMethodOf(const std::string& method) {
  if (method == "-lh6-") return EncodeMethod::Lh6;
  if (method == "-lh7-") return EncodeMethod::Lh7;
  return EncodeMethod::Lh5;
}

Status withEntry(Status s, const NewMember& m) {
  if (!s && s.error().entry.empty()) s.error().entry = printableName(m.storedName);
  return s;
}

namespace {

// Copies the source into the transaction unchanged, computing its CRC.
Status storeData(ArchiveTransaction& tx, SourceStream& in, uint64_t* size, uint16_t* crc) {
  std::vector<char> buf(1 << 20);
  *size = 0;
  *crc = 0;
  for (;;) {
    long n = in.read(buf.data(), buf.size());
    if (n < 0) return in.failure(tx);
    if (n == 0) return {};
    *crc = crc16Update(*crc, buf.data(), static_cast<size_t>(n));
    *size += static_cast<uint64_t>(n);
    if (Status s = tx.write(buf.data(), static_cast<size_t>(n)); !s) return s;
  }
}

// A member that replaces an entry keeps its level and OS id. Unix
// permissions and owner go only with the Unix OS id: an MS-DOS entry (or a
// level-0 one without the Unix area) stays one.
void keepLevelAndOs(const NewMember& m, const MemberFormat& f, NewHeader& h) {
  h.level = m.headerLevel.value_or(f.headerLevel);
  h.keptName = m.keptName;
  if (!m.osId) return;
  h.osId = *m.osId;
  if (h.osId != 'U') h.unixMode.reset();
}

}  // namespace

Status keepEntryName(NewMember& m, int level, const OldEntry& e, int archiveFd, uint64_t archiveSize) {
  m.keptName.reset();
  if (e.isSymlink || m.isSymlink || e.isDirectory != m.isDirectory) return {};
  if ((e.headerLevel == 0) != (level == 0)) return {};
  auto kept = std::make_shared<StoredName>();
  ReadAtFn read = [archiveFd](uint64_t off, void* buf, size_t n) { return preadFully(archiveFd, off, buf, n); };
  Result<Entry> header = parseHeader(read, e.headerOffset, archiveSize, false, NameReading{0, false, true}, kept.get());
  if (!header) return withEntry(header.error(), m);
  if ((e.headerLevel == 1) != (level == 1) && !kept->name16 && kept->name.find('\\') != std::string::npos) return {};
  m.keptName = std::move(kept);
  return {};
}

Status writeDirectory(ArchiveTransaction& tx, const NewMember& m, const MemberFormat& f) {
  struct stat st;
  if (::stat(m.sourcePath.c_str(), &st) != 0)
    return memberError(errno == ENOENT ? ErrorCode::SourceMissing : ErrorCode::Io, m,
                       m.sourcePath + ": " + std::strerror(errno));
  NewHeader h;
  h.name = m.storedName;
  h.isDirectory = true;
  h.mtime = st.st_mtim.tv_sec;
  h.unixMode = static_cast<uint16_t>(st.st_mode & 07777);
  h.uid = st.st_uid;
  h.gid = st.st_gid;
  keepLevelAndOs(m, f, h);
  Result<std::string> header = writeHeader(h);
  if (!header) return withEntry(header.error(), m);
  return tx.write(header->data(), header->size());
}

Status writeSymlink(ArchiveTransaction& tx, const NewMember& m, const MemberFormat& f) {
  struct stat st;
  if (::lstat(m.sourcePath.c_str(), &st) != 0)
    return memberError(errno == ENOENT ? ErrorCode::SourceMissing : ErrorCode::Io, m,
                       m.sourcePath + ": " + std::strerror(errno));
  if (!S_ISLNK(st.st_mode)) return memberError(ErrorCode::Io, m, m.sourcePath + " is no longer a symbolic link");
  // st_size is the target's length, but the link may change meanwhile: a
  // target that fills the buffer is read again into a larger one.
  std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlink(m.sourcePath.c_str(), target.data(), target.size());
    if (n < 0)
      return memberError(ErrorCode::Io, m, "cannot read the link " + m.sourcePath + ": " + std::strerror(errno));
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  NewHeader h;
  h.name = m.storedName;
  h.linkTarget = std::move(target);
  h.mtime = st.st_mtim.tv_sec;
  h.unixMode = static_cast<uint16_t>(st.st_mode & 07777);
  h.uid = st.st_uid;
  h.gid = st.st_gid;
  keepLevelAndOs(m, f, h);
  h.keptName.reset();  // "NAME|TARGET": the target is the link's as it reads now
  // Only the Unix form holds a link: an entry of another system it replaces
  // becomes a Unix one.
  if (!h.unixMode) {
    h.osId = 'U';
    h.unixMode = static_cast<uint16_t>(st.st_mode & 07777);
  }
  Result<std::string> header = writeHeader(h);
  if (!header) return withEntry(header.error(), m);
  return tx.write(header->data(), header->size());
}

int openMemberSource(const NewMember& m, int flags) {
  if (m.beneath < 0) return ::open(m.sourcePath.c_str(), flags | O_CLOEXEC);
  const size_t at = static_cast<size_t>(m.beneath);
  return openBeneath(m.sourcePath.substr(0, at), m.sourcePath.substr(at), flags);
}

Result<int> openSourceFile(const NewMember& m, struct stat* st) {
  int fd = openMemberSource(m, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT)
      return memberError(ErrorCode::SourceMissing, m, "the file " + m.sourcePath + " has vanished");
    if (errno == EXDEV)
      return memberError(ErrorCode::UnsafePath, m,
                         m.sourcePath + " leads out of its folder" +
                             " through a symbolic link; not read");
    return memberError(ErrorCode::Io, m, "cannot open " + m.sourcePath + ": " + std::strerror(errno));
  }
  if (::fstat(fd, st) != 0) {
    Error e = memberError(ErrorCode::Io, m, std::strerror(errno));
    ::close(fd);
    return e;
  }
  if (!S_ISREG(st->st_mode)) {
    ::close(fd);
    return memberError(ErrorCode::Io, m, m.sourcePath + " is no longer a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

NewHeader headerFor(const NewMember& m, const MemberFormat& f, const struct stat& st) {
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  NewHeader h;
  h.name = m.storedName;
  h.method = size == 0 ? "-lh0-" : f.method;
  h.mtime = st.st_mtim.tv_sec;
  h.unixMode = static_cast<uint16_t>(st.st_mode & 07777);
  h.uid = st.st_uid;
  h.gid = st.st_gid;
  keepLevelAndOs(m, f, h);
  h.wideSizes = size >= kMax32;
  h.originalSize = size;
  h.packedSize = size;
  return h;
}

Status unchangedSinceOpen(int fd, const struct stat& st, const NewMember& m) {
  struct stat after;
  if (::fstat(fd, &after) != 0) return memberError(ErrorCode::Io, m, std::strerror(errno));
  if (after.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
    return memberError(ErrorCode::Io, m, m.sourcePath + " changed while it was read; nothing was written");
  return {};
}

Status writeFile(ArchiveTransaction& tx, const NewMember& m, const MemberFormat& f, CommandOutput* progress) {
  struct stat st;
  Result<int> opened = openSourceFile(m, &st);
  if (!opened) return opened.error();
  const int fd = *opened;
  FdCloser closer{fd};
  const uint64_t size = static_cast<uint64_t>(st.st_size);

  NewHeader h = headerFor(m, f, st);
  // The header is written with provisional sizes and patched once the data
  // is out; every patched field has a fixed width.
  Result<std::string> provisional = writeHeader(h);
  if (!provisional) return withEntry(provisional.error(), m);
  const uint64_t headerAt = tx.position();
  if (Status s = tx.write(provisional->data(), provisional->size()); !s) return s;
  const uint64_t dataAt = tx.position();

  SourceStream in(fd, tx, m, size, progress);
  bool stored = h.method == "-lh0-";
  if (!stored) {
    TransactionOutStream out(tx);
    EncodeOptions eo;
    eo.method = encodeMethodOf(h.method);
    eo.packedLimit = size;
    Result<EncodeResult> r = encode(in, out, eo);
    if (!r) {
      if (!out.status()) return out.status();
      return in.failure(tx);
    }
    if (r->notSmaller) {
      stored = true;
      if (Status s = tx.truncate(dataAt); !s) return s;
      if (!in.rewind()) return in.failure(tx);
    } else {
      h.packedSize = r->packedSize;
      h.originalSize = r->originalSize;
      h.crc = r->crc;
    }
  }
  if (stored) {
    h.method = "-lh0-";
    if (Status s = storeData(tx, in, &h.originalSize, &h.crc); !s) return s;
    h.packedSize = h.originalSize;
  }
  if (Status s = unchangedSinceOpen(fd, st, m); !s) return s;
  Result<std::string> header = writeHeader(h);
  if (!header) return withEntry(header.error(), m);
  if (header->size() != provisional->size())
    return memberError(ErrorCode::TooLarge, m, "the file grew beyond 4 GiB while it was read");
  return tx.patch(headerAt, header->data(), header->size());
}

}  // namespace lzh
