// Test-extraction of every member of any bytes, through the reader and
// whichever decoder the member names (ours for -lh0- to -lh7-, liblhasa's
// for the legacy methods). A member reported good must have produced exactly
// its original size with the right CRC; none may ever produce more.
#include <algorithm>

#include "format/crc16.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/memory_file.h"
#include "io/stream.h"
#include "lzh/archive_reader.h"

namespace {

// Output beyond this is cut off (the sink fails), to keep each input fast;
// the archives that reach it claim sizes their few bytes cannot be.
constexpr uint64_t kOutputCap = uint64_t{1} << 24;

class CheckingSink : public lzh::OutStream {
 public:
  explicit CheckingSink(uint64_t limit) : limit_(limit) {}
  bool write(const void* buf, size_t n) override {
    total_ += n;
    FUZZ_CHECK(total_ <= limit_);
    if (total_ > kOutputCap) return false;
    crc_ = lzh::crc16Update(crc_, buf, n);
    return true;
  }
  uint64_t total() const { return total_; }
  uint16_t crc() const { return crc_; }

 private:
  uint64_t limit_;
  uint64_t total_ = 0;
  uint16_t crc_ = 0;
};

}  // namespace

KOBUNE_FUZZ_TARGET(extract) {
  kobune_fuzz::MemoryFile file(data, size);
  auto reader = lzh::ArchiveReader::open(file.path());
  if (!reader) return 0;
  for (const lzh::Entry& e : reader->entries()) {
    CheckingSink sink(e.originalSize);
    lzh::Status s = reader->extractTo(e, sink);
    if (!s) {
      (void)s.error().message();
      continue;
    }
    if (e.isDirectory || e.isSymlink) {
      FUZZ_CHECK(sink.total() == 0);
    } else {
      FUZZ_CHECK(sink.total() == e.originalSize);
      FUZZ_CHECK(!e.hasCrc || sink.crc() == e.crc);  // the oldest level-0 headers have none
    }
  }
  return 0;
}
