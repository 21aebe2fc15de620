#include "archive/rewrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/kept_data_check.h"
#include "archive/read_window.h"
#include "codec/encoder.h"
#include "format/crc16.h"
#include "format/header_writer.h"
#include "format/path_rules.h"
#include "io/memory_stream.h"
#include "io/stream.h"

namespace lzh {
namespace {

// Rewrites that copy less than this do without preallocating.
constexpr uint64_t kPreallocateFrom = uint64_t{1} << 20;

constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr uint64_t kProgressStep = 4 << 20;

Error memberError(ErrorCode code, const NewMember& m, std::string detail) {
  Error e = makeError(code, std::move(detail));
  e.entry = printableName(m.storedName);
  return e;
}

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

EncodeMethod encodeMethodOf(const std::string& method) {
  if (method == "-lh6-") return EncodeMethod::Lh6;
  if (method == "-lh7-") return EncodeMethod::Lh7;
  return EncodeMethod::Lh5;
}

Status withEntry(Status s, const NewMember& m) {
  if (!s && s.error().entry.empty()) s.error().entry = printableName(m.storedName);
  return s;
}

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
  if (!m.osId) return;
  h.osId = *m.osId;
  if (h.osId != 'U') h.unixMode.reset();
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

// Opens a new member's source file for reading; *st is what it was then.
Result<int> openSourceFile(const NewMember& m, struct stat* st) {
  int fd = ::open(m.sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT)
      return memberError(ErrorCode::SourceMissing, m, "the file " + m.sourcePath + " has vanished");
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

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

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

// A program that saved the file again while it was read (an editor during
// a write-back) would leave a mix of two versions, with a CRC to match.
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

// Files up to this size are read whole and made in memory, ahead of their
// turn; larger ones are streamed through the encoder (and its threads) in
// turn. One -lh5- segment: such a file never needs the encoder's threads.
constexpr uint64_t kAheadLimit = 256 << 10;

// A new member made ahead of its turn: its header and data, ready to be
// written.
struct MadeMember {
  Status status;        // why it cannot be written; the rewrite fails with it
  bool inTurn = false;  // not made here (grown past the limit, a signal): written in turn
  std::string bytes;
};

// Makes a small file's member exactly as writeFile would write it: the same
// header, compressed or stored by the same rule, and the same checks.
MadeMember makeAhead(const NewMember& m, const MemberFormat& f) {
  MadeMember out;
  if (InterruptGuard::interrupted()) {
    out.inTurn = true;
    return out;
  }
  struct stat st;
  Result<int> opened = openSourceFile(m, &st);
  if (!opened) {
    out.status = opened.error();
    return out;
  }
  const int fd = *opened;
  FdCloser closer{fd};
  if (static_cast<uint64_t>(st.st_size) > kAheadLimit) {
    out.inTurn = true;
    return out;
  }
  std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t have = 0;
  for (;;) {
    ssize_t r = ::read(fd, data.data() + have, data.size() - have);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      out.status = memberError(ErrorCode::Io, m, "cannot read " + m.sourcePath + ": " + std::strerror(errno));
      return out;
    }
    if (r == 0) break;
    have += static_cast<size_t>(r);
    if (have == data.size()) {
      // Longer than it was: the check below fails it, as writeFile would.
      if (have > kAheadLimit) {
        out.inTurn = true;
        return out;
      }
      data.resize(data.size() * 2);
    }
  }
  data.resize(have);

  NewHeader h = headerFor(m, f, st);
  h.originalSize = have;
  h.packedSize = have;
  h.crc = crc16(data.data(), data.size());
  std::string packed;
  if (h.method != "-lh0-" && have > 0) {
    MemoryInStream in(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    MemoryOutStream<std::string> o;
    EncodeOptions eo;
    eo.method = encodeMethodOf(h.method);
    eo.packedLimit = static_cast<uint64_t>(st.st_size);
    eo.threads = 1;
    Result<EncodeResult> r = encode(in, o, eo);
    if (!r) {
      out.status = memberError(ErrorCode::Io, m, r.error().message());
      return out;
    }
    if (!r->notSmaller) {
      packed = std::move(o.bytes);
      h.packedSize = r->packedSize;
    }
  }
  if (packed.empty()) h.method = "-lh0-";
  if (Status s = unchangedSinceOpen(fd, st, m); !s) {
    out.status = s;
    return out;
  }
  Result<std::string> header = writeHeader(h);
  if (!header) {
    out.status = withEntry(header.error(), m);
    return out;
  }
  out.bytes = std::move(*header);
  out.bytes += packed.empty() ? data : packed;
  return out;
}

// Makes small new members on worker threads, ahead of the writer, which
// offers them in the archive's order and takes them in that order; with one
// processor the writer makes each itself when it comes to it. A file costs
// more to open, read and compress than to write, so the processors share
// that part; the members are the same bytes whichever thread made them.
//
// Each side sleeps for a batch, not for a member: the writer until half the
// ring is made, the workers until half of it is offered. Waking for every
// small file costs about as much as compressing it.
class AheadMaker {
 public:
  explicit AheadMaker(const MemberFormat& format) : format_(format) {}

  ~AheadMaker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  AheadMaker(const AheadMaker&) = delete;
  AheadMaker& operator=(const AheadMaker&) = delete;

  // Whether the file of m is one to make here.
  static bool suits(const NewMember& m) { return !m.isDirectory && m.source.size <= kAheadLimit; }

  // Whether another member can be offered before one is taken.
  bool hasRoom() const { return offered_ - taken_ < kDepth; }

  // Offers m, which must stay where it is until it is taken.
  void offer(const NewMember& m) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      Slot& slot = ring_[offered_ % kDepth];
      slot.member = &m;
      slot.ready = false;
      ++offered_;
      wake = idle_ > 0 && offered_ - next_ >= kDepth / 2;
    }
    if (wake) wake_.notify_all();
    // With a single small file there is nothing to share.
    if (offered_ == 2) startWorkers();
  }

  // No more offers: the workers make what is left without waiting for a
  // batch.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
  }

  // The member offered first of those not yet taken.
  MadeMember take() {
    if (threads_.empty()) {
      const NewMember& m = *ring_[taken_ % kDepth].member;
      next_ = ++taken_;
      return makeAhead(m, format_);
    }
    std::unique_lock lock(mutex_);
    Slot& slot = ring_[taken_ % kDepth];
    if (!slot.ready) {
      writerWants_ = std::min(kDepth / 2, offered_ - taken_);
      if (idle_ > 0) wake_.notify_all();
      done_.wait(lock, [&] { return readyRun() >= writerWants_; });
      writerWants_ = 0;
    }
    MadeMember m = std::move(slot.made);
    slot.ready = false;
    ++taken_;
    return m;
  }

 private:
  static constexpr size_t kDepth = 32;  // members offered and not yet taken, at most

  struct Slot {
    const NewMember* member = nullptr;
    bool ready = false;
    MadeMember made;
  };

  void startWorkers() {
    const unsigned workers = encodeThreads(0);
    if (workers < 2) return;
    try {
      for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // The workers there are do the work; with none, the writer does.
    }
  }

  // Made members waiting in a row for the writer. The caller holds the lock.
  size_t readyRun() const {
    size_t n = 0;
    while (n < kDepth && taken_ + n < next_ && ring_[(taken_ + n) % kDepth].ready) ++n;
    return n;
  }

  // Whether a sleeping worker should start on the offered members. The
  // caller holds the lock.
  bool worthWaking() const {
    return next_ < offered_ && (offered_ - next_ >= kDepth / 2 || finished_ || writerWants_ > 0);
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!stop_ && !worthWaking()) {
        ++idle_;
        wake_.wait(lock, [&] { return stop_ || worthWaking(); });
        --idle_;
      }
      if (stop_) return;
      const size_t job = next_++;
      const NewMember& m = *ring_[job % kDepth].member;
      lock.unlock();
      MadeMember made;
      try {
        made = makeAhead(m, format_);
      } catch (const std::exception&) {
        made = MadeMember{};
        made.inTurn = true;  // out of memory: the writer streams it instead
      }
      lock.lock();
      ring_[job % kDepth].made = std::move(made);
      ring_[job % kDepth].ready = true;
      if (writerWants_ > 0 && readyRun() >= writerWants_) done_.notify_one();
    }
  }

  const MemberFormat& format_;
  // Counted from the first offer: job j waits in ring_[j % kDepth]. offered_
  // and taken_ change only on the writer's thread, under the lock.
  size_t offered_ = 0;
  size_t taken_ = 0;
  size_t next_ = 0;         // jobs handed to a worker (or made by the writer)
  size_t writerWants_ = 0;  // the made members in a row the writer waits for
  unsigned idle_ = 0;       // workers waiting for work
  Slot ring_[kDepth];
  bool finished_ = false;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;  // work offered, or stop
  std::condition_variable done_;  // the writer's members are made
  std::vector<std::thread> threads_;
};

// The end of the run of kept entries that starts at plan step i: the steps
// [i, *end) keep entries that lay one after the other in the old archive,
// from *from to *to there. They are copied, and checked, as one.
void keptRun(const RewritePlan& plan, const OldEntries& old, size_t i, size_t* end, uint64_t* from,
             uint64_t* to) {
  *from = old[plan.steps[i].entry].headerOffset;
  *to = old[plan.steps[i].entry].endOffset();
  size_t j = i + 1;
  while (j < plan.steps.size() && plan.steps[j].kind == PlanStep::Kind::Keep &&
         old[plan.steps[j].entry].headerOffset == *to) {
    *to = old[plan.steps[j].entry].endOffset();
    ++j;
  }
  *end = j;
}

// Whether the headers of the kept entries of plan steps [i, end), copied
// as one run from the old archive's `from` on, lie in the new archive from
// newAt on, byte for byte. The old archive's walk has parsed those very
// bytes: comparing them says the new one walks the same, for less than
// parsing them again. Their data is not read (the copy moved it with its
// headers, and a wrong length shows in the next header's place).
bool sameHeaders(const ArchiveReader& made, uint64_t newAt, const RewriteSource& source, const RewritePlan& plan,
                 size_t i, size_t end, uint64_t from) {
  const int oldFd = source.fd();
  ReadWindow inOld([oldFd](uint64_t off, void* buf, size_t n) { return preadFully(oldFd, off, buf, n); });
  ReadWindow inNew([&made](uint64_t off, void* buf, size_t n) { return made.readAt(off, buf, n); });
  std::vector<char> a, b;
  for (; i < end; ++i) {
    const OldEntry& e = source.entries()[plan.steps[i].entry];
    const size_t n = static_cast<size_t>(e.dataOffset - e.headerOffset);
    a.resize(n);
    b.resize(n);
    if (inOld.read(e.headerOffset, a.data(), n) != static_cast<long>(n) ||
        inNew.read(newAt + (e.headerOffset - from), b.data(), n) != static_cast<long>(n) || a != b)
      return false;
  }
  return true;
}

// The names of the members a plan's stream gave, in order, as a count and a
// digest: the read-back check compares them without the names being kept.
struct NameDigest {
  uint64_t count = 0;
  uint64_t hash = 14695981039346656037u;  // FNV-1a

  void add(const std::string& name) {
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211u;
    hash = (hash ^ 0x100u) * 1099511628211u;  // no byte: where one name ends
    ++count;
  }
  bool operator==(const NameDigest&) const = default;
};

// What the writer does next, in the new archive's order: a run of kept
// entries, a member, or the error the plan's stream gave at this place.
struct Upcoming {
  enum class Kind { Keep, Member, Failure } kind = Kind::Keep;
  uint64_t from = 0, to = 0;  // Keep: the old archive's bytes [from, to)
  NewMember member;
  bool ahead = false;  // offered to the AheadMaker
  Status failure;
};

// Gives the plan's steps, then the members of its stream, as Upcomings.
class PlanWalk {
 public:
  PlanWalk(const RewritePlan& plan, const OldEntries& old) : plan_(plan), old_(old) {}

  // False at the end.
  bool next(Upcoming* u) {
    if (at_ < plan_.steps.size()) {
      const PlanStep& step = plan_.steps[at_];
      if (step.kind == PlanStep::Kind::Keep) {
        u->kind = Upcoming::Kind::Keep;
        keptRun(plan_, old_, at_, &at_, &u->from, &u->to);
        return true;
      }
      u->kind = Upcoming::Kind::Member;
      u->member = plan_.memberOf(step);
      ++at_;
      return true;
    }
    if (!plan_.added || streamDone_) return false;
    bool end = false;
    Status s = plan_.added->next(&u->member, &end);
    if (!s) {
      streamDone_ = true;
      u->kind = Upcoming::Kind::Failure;
      u->failure = std::move(s);
      return true;
    }
    if (end) {
      streamDone_ = true;
      return false;
    }
    u->kind = Upcoming::Kind::Member;
    streamed_.add(u->member.storedName);
    return true;
  }

  const NameDigest& streamed() const { return streamed_; }

 private:
  const RewritePlan& plan_;
  const OldEntries& old_;
  size_t at_ = 0;
  bool streamDone_ = false;
  NameDigest streamed_;
};

// Reads the finished temporary file back: it must list exactly the planned
// entries, and every new member must decode with a matching CRC. The
// headers of a copied run are compared with the old archive's, not walked
// again.
// streamed: the names the plan's stream gave, which follow the steps.
Status verify(const ArchiveTransaction& tx, const RewriteSource& source, const RewritePlan& plan,
              const NameDigest& streamed) {
  auto fail = [&](std::string detail) {
    Error e = makeError(ErrorCode::CorruptData, "the new archive did not read back as written (" + detail +
                                                    "); the archive is unchanged");
    e.archive = source.path();
    return Status(e);
  };
  // One entry at a time, so that the check's memory does not grow with the
  // archive.
  Result<ArchiveReader> r = ArchiveReader::openStream(tx.tempPath());
  if (!r) return fail(r.error().message());
  const OldEntries& old = source.entries();
  DiscardStream sink;
  const Entry* got = r->next();
  for (size_t i = 0; i < plan.steps.size(); got = r->next()) {
    if (!got) return fail("entry count");
    const PlanStep& step = plan.steps[i];
    if (step.kind == PlanStep::Kind::Keep) {
      size_t end;
      uint64_t from, to;
      keptRun(plan, old, i, &end, &from, &to);
      if (got->name != old.name(step.entry) || !sameHeaders(*r, got->headerOffset, source, plan, i, end, from))
        return fail("a copied entry moved");
      r->skipTo(got->headerOffset + (to - from));
      i = end;
      continue;
    }
    if (got->name != plan.memberOf(step).storedName) return fail("name of " + printableName(plan.memberOf(step).storedName));
    if (Status s = r->extractTo(*got, sink); !s) return fail(s.error().message());
    ++i;
  }
  // The rest are the members of the plan's stream.
  NameDigest read;
  for (; got; got = r->next()) {
    if (read.count >= streamed.count) return fail("entry count");
    read.add(got->name);
    if (Status s = r->extractTo(*got, sink); !s) return fail(s.error().message());
  }
  if (r->walkError()) return fail(r->walkError()->message());
  if (read.count != streamed.count) return fail("entry count");
  if (!(read == streamed)) return fail("the names of the added members");
  return {};
}

}  // namespace

OldEntries::OldEntries() : blocks_(std::make_unique<std::unique_ptr<OldEntry[]>[]>(kMaxBlocks)) {}

bool OldEntries::push_back(const Entry& e) {
  const size_t n = count_.load(std::memory_order_relaxed);
  if (n >= kMaxEntries) return false;
  if (n % kBlock == 0) blocks_[n / kBlock] = std::make_unique<OldEntry[]>(kBlock);
  OldEntry& o = blocks_[n / kBlock][n % kBlock];
  o.headerOffset = e.headerOffset;
  o.dataOffset = e.dataOffset;
  o.packedSize = e.packedSize;
  o.originalSize = e.originalSize;
  o.mtime = e.mtime;
  o.nameAt = names_.size();
  o.nameSize = static_cast<uint32_t>(e.name.size());
  o.crc = e.crc;
  o.headerLevel = static_cast<uint8_t>(e.headerLevel);
  o.osId = e.osId;
  std::memset(o.method, 0, sizeof o.method);
  std::memcpy(o.method, e.method.data(), std::min(e.method.size(), sizeof o.method));
  o.hasCrc = e.hasCrc;
  o.isDirectory = e.isDirectory;
  o.isSymlink = e.isSymlink;
  names_ += e.name;
  index_.clear();
  // Published whole: the check's threads read the entries below the count.
  count_.store(n + 1, std::memory_order_release);
  return true;
}

void OldEntries::asEntry(size_t i, Entry& into) const {
  const OldEntry& o = (*this)[i];
  into.name.clear();
  into.method.assign(o.method, sizeof o.method);
  into.packedSize = o.packedSize;
  into.originalSize = o.originalSize;
  into.osId = o.osId;
  into.crc = o.crc;
  into.hasCrc = o.hasCrc;
  into.headerLevel = o.headerLevel;
  into.headerOffset = o.headerOffset;
  into.headerSize = o.dataOffset - o.headerOffset;
  into.dataOffset = o.dataOffset;
  into.isDirectory = o.isDirectory;
  into.isSymlink = o.isSymlink;
  into.headerError = ErrorCode::Ok;
}

size_t OldEntries::firstNamed(std::string_view name) const {
  if (count_ == 0) return npos;
  const std::hash<std::string_view> hash;
  if (index_.empty()) {
    size_t slots = 16;
    while (slots < count_ * 2) slots *= 2;
    index_.assign(slots, 0);
    // In walk order, a later entry of a name already held is left out, so
    // that the first one is what a lookup finds.
    for (size_t i = 0; i < count_; ++i) {
      const std::string_view n = this->name(i);
      for (size_t at = hash(n) & (slots - 1);; at = (at + 1) & (slots - 1)) {
        if (index_[at] == 0) {
          index_[at] = static_cast<uint32_t>(i + 1);
          break;
        }
        if (this->name(index_[at] - 1) == n) break;
      }
    }
  }
  const size_t mask = index_.size() - 1;
  for (size_t at = hash(name) & mask;; at = (at + 1) & mask) {
    if (index_[at] == 0) return npos;
    if (this->name(index_[at] - 1) == name) return index_[at] - 1;
  }
}

namespace {

// Waits up to waitMs for an exclusive flock on fd: 0, or -1 with errno
// EWOULDBLOCK when another holder kept it, or another errno when the file
// system has no such locks.
int lockWithin(int fd, int waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  int pauseMs = 1;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return -1;
    if (std::chrono::steady_clock::now() >= until) {
      errno = EWOULDBLOCK;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    pauseMs = std::min(pauseMs * 2, 50);
  }
}

bool samePlace(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<RewriteSource> RewriteSource::open(const std::string& path, int lockWaitMs, unsigned checkThreads) {
  RewriteSource src;
  src.path_ = path;
  struct stat lst;
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // Replace the file the link points to, not the link.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
      const int err = errno;
      char to[4096];
      ssize_t n = ::readlink(path.c_str(), to, sizeof to - 1);
      const std::string target = n > 0 ? printableName(std::string_view(to, static_cast<size_t>(n))) : "?";
      Error e = err == ENOENT
                    ? makeError(ErrorCode::ArchiveMissing, "the archive is a symbolic link to " + target +
                                                               ", which does not exist; nothing was written")
                    : makeError(ErrorCode::Io,
                                "cannot follow the symbolic link to " + target + ": " + std::strerror(err));
      e.archive = path;
      return e;
    }
    src.path_ = real;
    std::free(real);
  }
  bool locked = false;
  // One wait for the whole: an archive replaced again and again cannot
  // keep the loop below going.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMs);
  auto msLeft = [&until] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
  };
  for (;;) {
    src.fd_ = ::open(src.path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (src.fd_ < 0) {
      if (errno == ENOENT) return src;
      Error e = makeError(ErrorCode::Io, std::string("cannot open: ") + std::strerror(errno));
      e.archive = path;
      return e;
    }
    struct stat held, now;
    if (::fstat(src.fd_, &held) != 0 || !S_ISREG(held.st_mode)) break;  // reported below
    if (lockWithin(src.fd_, msLeft()) != 0) {
      if (errno != EWOULDBLOCK) break;  // no locks here: go on as before
      Error e = makeError(
          ErrorCode::ArchiveChanged,
          "another program is rewriting the archive and did not finish in time; nothing was written");
      e.archive = path;
      return e;
    }
    // A rewrite that held the lock before may have renamed a new archive
    // over the one locked here: then that one is what to read.
    if (::stat(src.path_.c_str(), &now) == 0 && samePlace(held, now)) {
      locked = true;
      break;
    }
    ::close(src.fd_);
    src.fd_ = -1;
    if (msLeft() == 0) {
      Error e = makeError(ErrorCode::ArchiveChanged, "the archive kept being replaced; nothing was written");
      e.archive = path;
      return e;
    }
  }
  Result<FileIdentity> id = identifyFd(src.fd_);
  if (!id) return id.error();
  src.identity_ = *id;
  if (!S_ISREG(src.identity_.mode)) {
    Error e = makeError(ErrorCode::NotAnArchive, S_ISDIR(src.identity_.mode)
                                                     ? "a folder, not a file"
                                                     : "not a regular file (a FIFO or a device)");
    e.archive = path;
    return e;
  }
  // Taking away write permission is how an owner marks a file as not to be
  // changed; the rename needs only the folder's permission, so the file's
  // own is checked here.
  if (::access(src.path_.c_str(), W_OK) != 0) {
    Error e =
        makeError(ErrorCode::Io, std::string("the archive is write-protected: ") + std::strerror(errno));
    e.archive = path;
    return e;
  }
  if (locked) removeStaleTemporariesBeside(src.path_);
  // One entry at a time into the compact list: the reader's own list would
  // hold every entry's strings as well.
  Result<ArchiveReader> reader = ArchiveReader::openStream(src.path_);
  if (!reader) return reader.error();
  if (reader->fileSize() != src.identity_.size || reader->fileMtimeNs() != src.identity_.mtimeNs) {
    Error e = makeError(ErrorCode::ArchiveChanged, "the archive changed while it was read");
    e.archive = path;
    return e;
  }
  // The kept entries' data is checked from the first entry walked on, on
  // the processors the walk leaves free.
  src.check_ = std::make_unique<KeptDataCheck>(*src.entries_, src.fd_, src.path_, checkThreads);
  std::optional<Error> walkError;
  while (const Entry* e = reader->next()) {
    if (!src.entries_->push_back(*e)) {
      walkError = makeError(ErrorCode::TooLarge, "too many entries");
      walkError->archive = src.path_;
      break;
    }
    if (src.entries_->size() % KeptDataCheck::kBatch == 0) src.check_->added();
  }
  src.check_->walkEnded();
  if (!walkError) walkError = reader->walkError();
  if (walkError) {
    Error e = *walkError;
    e.detail = (e.detail.empty() ? "" : e.detail + "; ") +
               std::string("the archive is damaged and is not rewritten, so that no entry is lost");
    return e;
  }
  src.exists_ = true;
  src.prefix_ = reader->sfxPrefixSize();
  src.membersEnd_ = reader->membersEnd();
  return src;
}

RewriteSource::RewriteSource(RewriteSource&& o) noexcept
    : path_(std::move(o.path_)),
      exists_(o.exists_),
      entries_(std::move(o.entries_)),
      check_(std::move(o.check_)),
      identity_(o.identity_),
      prefix_(o.prefix_),
      membersEnd_(o.membersEnd_),
      fd_(o.fd_) {
  o.fd_ = -1;
}

RewriteSource::~RewriteSource() {
  // The check reads through fd_: it ends first.
  check_.reset();
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The bytes after the old archive's end marker, which the new one keeps.
uint64_t trailerSize(const RewriteSource& source) {
  if (!source.exists()) return 0;
  char marker = 1;
  if (source.fileSize() > source.membersEnd() + 1 &&
      ::pread(source.fd(), &marker, 1, static_cast<off_t>(source.membersEnd())) == 1 && marker == 0)
    return source.fileSize() - source.membersEnd() - 1;
  return 0;
}

}  // namespace

Status executeRewrite(const RewriteSource& source, const RewritePlan& plan, const MemberFormat& format,
                      FileIo& io, CommandOutput* progress) {
  ArchiveTransaction tx(io);
  if (Status s = tx.begin(source.path(), source.identity()); !s) return s;
  if (plan.added) {
    Result<FileIdentity> temporary = identifyPath(tx.tempPath());
    if (!temporary) return temporary.error();
    plan.added->writingTo(*temporary);
  }

  const OldEntries& old = source.entries();
  // The copied bytes all go into the new archive: its disk space can be
  // had at once, which makes a large copy cheaper than allocating as it
  // goes.
  const uint64_t trailer = trailerSize(source);
  if (source.exists()) {
    uint64_t kept = source.sfxPrefixSize() + trailer;
    for (const PlanStep& step : plan.steps)
      if (step.kind == PlanStep::Kind::Keep) kept += old[step.entry].endOffset() - old[step.entry].headerOffset;
    if (kept >= kPreallocateFrom) tx.preallocate(kept);
  }
  if (source.sfxPrefixSize() > 0) {
    if (Status s = tx.copyFrom(source.fd(), 0, source.sfxPrefixSize()); !s) return s;
  }
  // The writer looks ahead this far, so that the workers have small files
  // to make while it writes a large one or copies kept entries.
  constexpr size_t kLookAhead = 64;
  PlanWalk walk(plan, old);
  std::deque<Upcoming> upcoming;  // outlives ahead, whose workers read its members
  AheadMaker ahead(format);
  bool more = true;
  for (;;) {
    while (more && upcoming.size() < kLookAhead && ahead.hasRoom()) {
      Upcoming u;
      if (!walk.next(&u)) {
        more = false;
        ahead.finish();
        break;
      }
      if (u.kind == Upcoming::Kind::Failure) {
        more = false;
        ahead.finish();
      }
      u.ahead = u.kind == Upcoming::Kind::Member && AheadMaker::suits(u.member);
      upcoming.push_back(std::move(u));
      if (upcoming.back().ahead) ahead.offer(upcoming.back().member);
    }
    if (upcoming.empty()) break;
    Upcoming& u = upcoming.front();
    Status s;
    if (u.kind == Upcoming::Kind::Failure) {
      s = std::move(u.failure);
    } else if (u.kind == Upcoming::Kind::Keep) {
      if (Status c = tx.copyFrom(source.fd(), u.from, u.to - u.from); !c) return c;
    } else if (u.member.isDirectory) {
      s = writeDirectory(tx, u.member, format);
    } else if (std::optional<MadeMember> made = u.ahead ? std::optional(ahead.take()) : std::nullopt;
               made && !made->inTurn) {
      s = made->status ? tx.write(made->bytes.data(), made->bytes.size()) : made->status;
    } else {
      s = writeFile(tx, u.member, format, progress);
    }
    if (!s) {
      if (s.error().archive.empty()) s.error().archive = source.path();
      return s;
    }
    upcoming.pop_front();
  }
  const char endMarker = 0;
  if (Status s = tx.write(&endMarker, 1); !s) return s;
  // Whatever followed the old end marker (a signature, a comment) stays.
  if (trailer > 0) {
    if (Status s = tx.copyFrom(source.fd(), source.membersEnd() + 1, trailer); !s) return s;
  }
  if (Status s = tx.flush(); !s) return s;
  // The disk writes what is not there yet while the new entries are read
  // back; the fsync at the end then has less to wait for.
  tx.startWriteback();
  if (Status s = verify(tx, source, plan, walk.streamed()); !s) return s;
  return tx.commit();
}

}  // namespace lzh
