#include "codec/encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/block_writer.h"
#include "codec/match_finder.h"
#include "format/crc16.h"

namespace lzh {
namespace {

struct MethodParams {
  unsigned windowBits;
  BlockFormat format;
  unsigned depth;       // chain links searched per position
  unsigned lazyDepth;   // chain links searched one position later
  unsigned niceLength;  // a match this long is taken at once
  unsigned lazyLength;  // no lazy search after a match this long
};

MethodParams paramsFor(EncodeMethod m) {
  switch (m) {
    case EncodeMethod::Lh5: return {13, {14, 4}, 16, 8, 48, 32};
    case EncodeMethod::Lh6: return {15, {16, 5}, 24, 12, 64, 48};
    case EncodeMethod::Lh7: break;
  }
  return {16, {17, 5}, 32, 16, 96, 64};
}

// Input bytes are read in chunks of this size; the window and one match of
// lookahead stay in front of the position being parsed.
constexpr size_t kChunk = size_t{1} << 20;
constexpr size_t kSlack = 16;  // readable zero bytes past the data
constexpr size_t kBlockTarget = 32768;

class Encoder {
 public:
  Encoder(InStream& in, OutStream& out, const EncodeOptions& options)
      : in_(in),
        out_(out),
        options_(options),
        params_(paramsFor(options.method)),
        finder_(params_.windowBits),
        items_(kMaxBlockSymbols) {
    window_ = size_t{1} << params_.windowBits;
    buf_.resize(window_ + kChunk + kMaxMatch + kSlack);
  }

  Result<EncodeResult> run() {
    bool eof = false;
    size_t filled = 0;
    int32_t pos = 0;
    for (;;) {
      const size_t room = buf_.size() - kSlack;
      while (!eof && filled < room) {
        long got = in_.read(buf_.data() + filled, room - filled);
        if (got < 0) return makeError(ErrorCode::Io, "read failed");
        if (got == 0) {
          eof = true;
          break;
        }
        crc_ = crc16Update(crc_, buf_.data() + filled, static_cast<size_t>(got));
        filled += static_cast<size_t>(got);
        result_.originalSize += static_cast<uint64_t>(got);
      }
      std::memset(buf_.data() + filled, 0, kSlack);
      const int32_t end = static_cast<int32_t>(filled);
      const int32_t limit = eof ? end : end - kMaxMatch;
      if (!parse(pos, limit, end)) return stop();
      if (eof) break;
      const size_t shift = (static_cast<size_t>(pos) - window_) & ~(window_ - 1);
      std::memmove(buf_.data(), buf_.data() + shift, filled - shift);
      filled -= shift;
      pos -= static_cast<int32_t>(shift);
      finder_.rebase(static_cast<int32_t>(shift));
    }
    if (count_ > 0 && !flushBlock()) return stop();
    bits_.finish();
    if (!drain()) return makeError(ErrorCode::Io, "write failed");
    if (options_.packedLimit != 0 && result_.packedSize >= options_.packedLimit) result_.notSmaller = true;
    result_.crc = crc_;
    return result_;
  }

 private:
  // Parses buf_[pos, limit) with one-step lazy evaluation; matches may reach
  // up to end. Leaves pos at the first unparsed byte. False when the packed
  // size reached the limit or a write failed.
  bool parse(int32_t& pos, int32_t limit, int32_t end) {
    const uint8_t* buf = buf_.data();
    const MethodParams& mp = params_;
    while (pos < limit) {
      if (count_ + 2 > kBlockTarget && !flushBlock()) return false;
      unsigned maxLen = static_cast<unsigned>(std::min<int32_t>(kMaxMatch, end - pos));
      Match m = finder_.findAndInsert(buf, pos, maxLen, 0, mp.niceLength, mp.depth);
      if (m.length < kMinMatch) {
        addLiteral(buf[pos++]);
        continue;
      }
      // Prefer a longer match that starts one byte later.
      while (m.length < mp.lazyLength && pos + 1 < limit) {
        unsigned nextMax = static_cast<unsigned>(std::min<int32_t>(kMaxMatch, end - pos - 1));
        Match next = finder_.findAndInsert(buf, pos + 1, nextMax, m.length, mp.niceLength, mp.lazyDepth);
        if (next.length <= m.length) break;
        addLiteral(buf[pos++]);
        m = next;
        if (count_ + 2 > kMaxBlockSymbols && !flushBlock()) return false;
      }
      addMatch(m);
      // The lazy search already recorded pos + 1.
      int32_t stopAt = pos + static_cast<int32_t>(m.length);
      int32_t insertEnd = std::min(stopAt, limit);
      for (int32_t p = pos + 2; p < insertEnd; ++p) finder_.insert(buf, p);
      if (pos + 1 >= limit || m.length >= mp.lazyLength) {
        if (pos + 1 < insertEnd) finder_.insert(buf, pos + 1);
      }
      pos = stopAt;
    }
    return true;
  }

  void addLiteral(uint8_t b) {
    items_[count_++] = literalItem(b);
    ++stats_.cfreq[b];
  }

  void addMatch(const Match& m) {
    uint32_t item = matchItem(m.length, m.distance);
    items_[count_++] = item;
    ++stats_.cfreq[item & 0xFFFF];
    ++stats_.pfreq[positionSlot(m.distance - 1)];
  }

  bool flushBlock() {
    writeBlock(bits_, items_.data(), count_, stats_, params_.format);
    count_ = 0;
    stats_.clear();
    if (!drain()) {
      writeFailed_ = true;
      return false;
    }
    return options_.packedLimit == 0 || result_.packedSize + bits_.pendingBytes() < options_.packedLimit;
  }

  bool drain() {
    auto& bytes = bits_.bytes();
    if (!bytes.empty() && !out_.write(bytes.data(), bytes.size())) return false;
    result_.packedSize += bytes.size();
    bytes.clear();
    return true;
  }

  Result<EncodeResult> stop() {
    if (writeFailed_) return makeError(ErrorCode::Io, "write failed");
    result_.packedSize += bits_.pendingBytes();
    result_.notSmaller = true;
    result_.crc = crc_;
    return result_;
  }

  InStream& in_;
  OutStream& out_;
  EncodeOptions options_;
  MethodParams params_;
  MatchFinder finder_;
  size_t window_;
  std::vector<uint8_t> buf_;
  std::vector<uint32_t> items_;
  size_t count_ = 0;
  BlockStats stats_;
  BitWriter bits_;
  EncodeResult result_;
  uint16_t crc_ = 0;
  bool writeFailed_ = false;
};

}  // namespace

Result<EncodeResult> encode(InStream& in, OutStream& out, const EncodeOptions& options) {
  Encoder encoder(in, out, options);
  return encoder.run();
}

}  // namespace lzh
