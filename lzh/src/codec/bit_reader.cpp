#include "codec/bit_reader.h"

#include <algorithm>

namespace lzh {
namespace {

// Zero padding after the last packed byte: the overread allowance plus one
// eight-byte load from the last allowed position.
constexpr size_t kPadding = BitReader::kMaxOverreadBytes + 16;

}  // namespace

BitReader::BitReader(InStream& in, uint64_t packedSize)
    // A small entry gets a block its size: blocks allocated and freed per
    // entry should not move the heap's end each time.
    : in_(in),
      packedLeft_(packedSize),
      blockSize_(static_cast<size_t>(std::min<uint64_t>(kBlockSize, packedSize + 8))),
      block_(scratchBuffer(ScratchKind::InputBlock, blockSize_ + kPadding)) {
  // An empty block (end == pos): the first refill reads the stream.
  s.safeEnd = block_.get();
  s.pos = s.safeEnd + 8;
}

bool BitReader::refillInput() {
  if (err_ != ErrorCode::Ok) {
    fail(err_);
    return false;
  }
  if (final_) {
    // The loads have run through the whole overread allowance.
    fail(ErrorCode::CorruptData);
    return false;
  }
  uint8_t* block = block_.get();
  // s.pos > s.safeEnd == end - 8, so fewer than eight bytes remain.
  const uint8_t* end = s.safeEnd + 8;
  size_t keep = s.pos < end ? static_cast<size_t>(end - s.pos) : 0;
  std::memmove(block, s.pos, keep);
  size_t filled = keep;
  while (filled < blockSize_ && packedLeft_ > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(blockSize_ - filled, packedLeft_));
    long got = in_.read(block + filled, want);
    if (got < 0) {
      fail(ErrorCode::Io);
      return false;
    }
    if (got == 0) {
      fail(ErrorCode::TruncatedData);
      return false;
    }
    filled += static_cast<size_t>(got);
    packedLeft_ -= static_cast<uint64_t>(got);
  }
  s.pos = block;
  if (packedLeft_ == 0) {
    final_ = true;
    std::memset(block + filled, 0, kPadding);
    s.safeEnd = block + filled + kMaxOverreadBytes;
  } else {
    s.safeEnd = block + filled - 8;
  }
  return true;
}

}  // namespace lzh
