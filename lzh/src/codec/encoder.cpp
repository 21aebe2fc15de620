#include "codec/encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/block_coder.h"
#include "codec/segment_parser.h"
#include "format/crc16.h"
#include "io/processors.h"
#include "io/work_ring.h"

namespace lzh {
namespace {

constexpr unsigned kMaxThreads = 4;
constexpr size_t kLookahead = 16;  // bytes past a segment that hashing reads

}  // namespace

unsigned encodeThreads(unsigned asked) {
  if (asked != 0) return std::min(asked, kMaxThreads);
  return std::clamp(processorsAllowed(), 1u, kMaxThreads);
}

namespace {

// One segment on its way: read, parsed, then coded into blocks.
struct Segment {
  std::unique_ptr<uint8_t[]> data;  // the window before the segment, the segment, the look-ahead
  int32_t start = 0, end = 0;
  std::vector<uint32_t> items;
};

// Each thread's parser for a method, the calling thread's and each
// worker's, kept from one segment and one encode to the next: making its
// tables costs more than parsing a small file.
SegmentParser& threadParser(EncodeMethod method, const MethodParams& params) {
  thread_local std::unique_ptr<SegmentParser> parsers[3];
  std::unique_ptr<SegmentParser>& p = parsers[static_cast<int>(method)];
  if (!p) p = std::make_unique<SegmentParser>(params);
  return *p;
}

class Encoder {
 public:
  Encoder(InStream& in, OutStream& out, const EncodeOptions& options)
      : in_(in),
        out_(out),
        options_(options),
        params_(paramsFor(options.method)),
        window_(size_t{1} << params_.windowBits),
        segment_(encodeSegmentSize(options.method)),
        threads_(encodeThreads(options.threads)),
        // Segments are large: a worker wakes for each, and the calling
        // thread parses one itself only when no worker has taken it (the
        // first, while the workers start): coding is the one part that
        // cannot be shared, so it should not wait behind a parse.
        // One thread alone reads, parses and codes a segment before it reads
        // the next, in one buffer that stays in the caches; a second would
        // only cost its pages.
        ring_(RingPolicy{threads_ == 1 ? 1 : 2 * threads_, 1, false},
              [this](Segment& s) { threadParser(options_.method, params_).parse(s.data.get(), s.start, s.end, s.items); }),
        coder_(params_.format, bits_) {}

  ~Encoder() { ring_.shutdown(); }

  Result<EncodeResult> run() {
    Status s = pump();
    if (!s) return s.error();
    if (stopped_) {
      result_.packedSize += bits_.pendingBytes();
      result_.notSmaller = true;
    } else {
      coder_.finish();
      bits_.finish();
      if (!drain()) return makeError(ErrorCode::Io, "write failed");
      if (options_.packedLimit != 0 && result_.packedSize >= options_.packedLimit) result_.notSmaller = true;
    }
    result_.crc = crc_;
    return result_;
  }

 private:
  // Reads segments into the ring, where they are parsed (here or on the
  // workers), and codes their items in order. Buffers and workers are made
  // as the input turns out to need them: a small file gets one buffer and
  // no thread.
  Status pump() {
    uint64_t read = 0;
    for (;;) {
      while ((!eof_ || !pending_.empty()) && !ring_.full()) {
        Segment& segment = ring_.toFill();
        if (!segment.data) segment.data.reset(new uint8_t[window_ + segment_ + 2 * kLookahead]);
        Result<bool> filled = fill(segment);
        if (!filled) return filled.error();
        if (!*filled) break;
        ring_.give();
        // More than one segment: time for the workers; one thread alone
        // does everything itself.
        if (++read == 1 && (!eof_ || !pending_.empty()) && threads_ >= 2) ring_.start(threads_);
      }
      if (ring_.waiting() == 0) return {};
      const Segment& next = ring_.front();
      // A block at a time, so that a limit stops it soon.
      for (size_t at = 0; at < next.items.size(); at += kBlockItems) {
        coder_.add(next.items.data() + at, std::min(kBlockItems, next.items.size() - at));
        if (!drain()) return makeError(ErrorCode::Io, "write failed");
        if (options_.packedLimit != 0 && result_.packedSize + bits_.pendingBytes() >= options_.packedLimit) {
          stopped_ = true;
          return {};
        }
      }
      ring_.pop();
    }
  }

  // Reads the next segment into slot, after the window that precedes it.
  // False at the end of the input.
  Result<bool> fill(Segment& slot) {
    uint8_t* d = slot.data.get();
    const size_t history = carry_.size();
    std::copy(carry_.begin(), carry_.end(), d);
    std::copy(pending_.begin(), pending_.end(), d + history);
    size_t have = pending_.size();
    const size_t want = segment_ + kLookahead;
    while (!eof_ && have < want) {
      long got = in_.read(d + history + have, want - have);
      if (got < 0) return makeError(ErrorCode::Io, "read failed");
      if (got == 0) {
        eof_ = true;
        break;
      }
      crc_ = crc16Update(crc_, d + history + have, static_cast<size_t>(got));
      result_.originalSize += static_cast<uint64_t>(got);
      have += static_cast<size_t>(got);
    }
    const size_t length = std::min(have, segment_);
    if (length == 0) return false;
    // The bytes past the segment are the next one's, or zeros at the end.
    std::memset(d + history + have, 0, kLookahead);
    pending_.assign(d + history + length, d + history + have);
    const size_t keep = std::min(window_, history + length);
    carry_.assign(d + history + length - keep, d + history + length);
    slot.start = static_cast<int32_t>(history);
    slot.end = static_cast<int32_t>(history + length);
    slot.items.reserve(length + window_);  // the items of the window before come first, then go
    return true;
  }

  bool drain() {
    if (bits_.size() != 0 && !out_.write(bits_.data(), bits_.size())) return false;
    result_.packedSize += bits_.size();
    bits_.drained();
    return true;
  }

  InStream& in_;
  OutStream& out_;
  const EncodeOptions options_;
  const MethodParams params_;
  const size_t window_;
  const size_t segment_;
  const unsigned threads_;
  WorkRing<Segment> ring_;
  std::vector<uint8_t> carry_;    // the window before the next segment
  std::vector<uint8_t> pending_;  // bytes of the next segment read already
  bool eof_ = false;
  bool stopped_ = false;  // the limit was reached
  BitWriter bits_;
  BlockCoder coder_;
  EncodeResult result_;
  uint16_t crc_ = 0;
};

}  // namespace

Result<EncodeResult> encode(InStream& in, OutStream& out, const EncodeOptions& options) {
  Encoder encoder(in, out, options);
  return encoder.run();
}

}  // namespace lzh
