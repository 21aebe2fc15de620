#include "archive/member_ahead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "archive/member_writer.h"
#include "codec/encoder.h"
#include "format/crc16.h"
#include "format/header_writer.h"
#include "io/memory_stream.h"
#include "io/stream.h"

namespace lzh {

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

AheadMaker::AheadMaker(const MemberFormat& format)
    : format_(format),
      ring_(RingPolicy{kDepth, kDepth / 2, false}, [this](Job& job) { job.made = makeAhead(job.member, format_); }) {}

AheadMaker::~AheadMaker() { ring_.shutdown(); }

void AheadMaker::offer(const NewMember& m) {
  Job& job = ring_.toFill();
  job.member = m;
  job.made = MadeMember{};
  ring_.give();
  // With a single small file there is nothing to share.
  if (++offered_ == 2) {
    const unsigned workers = encodeThreads(0);
    if (workers >= 2) ring_.start(workers);
  }
}

MadeMember AheadMaker::take() {
  Job& job = ring_.oldest();
  struct Pop {
    WorkRing<Job>& ring;
    ~Pop() { ring.pop(); }
  } pop{ring_};
  try {
    ring_.front();
  } catch (const std::exception&) {
    MadeMember made;
    made.inTurn = true;  // out of memory: the writer streams it instead
    return made;
  }
  return std::move(job.made);
}

}  // namespace lzh
