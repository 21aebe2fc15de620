// Reads of many small pieces of a file that lie one after the other (the
// headers of a walk, the small entries a check decodes) served from one
// window of the file, so that they cost a read per window rather than one
// each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "format/header_parser.h"

namespace lzh {

class ReadWindow {
 public:
  // size: how much one read takes in. A walk over large members wants a
  // smaller window than a run of small entries, since each header costs a
  // read of the whole window.
  explicit ReadWindow(ReadAtFn direct, size_t size = 256 * 1024) : direct_(std::move(direct)), size_(size) {}
  // As ReadAtFn: up to n bytes at off; the count, or -1.
  long read(uint64_t off, void* out, size_t n) {
    if (n > size_ / 2) return direct_(off, out, n);
    const uint8_t* at = nullptr;
    const long k = hold(off, n, &at);
    if (k <= 0) return k;
    const size_t take = std::min(n, static_cast<size_t>(k));
    std::memcpy(out, at, take);
    return static_cast<long>(take);
  }
  // The bytes from off on that the window holds, without a copy: *at and
  // their count, or -1. The count is at least `want` (half the window if
  // that is less) unless the file ends first: the window is read again
  // from off when it holds fewer. *at is valid until the next call.
  long hold(uint64_t off, size_t want, const uint8_t** at) {
    want = std::min(want, size_ / 2);
    if (off < start_ || off - start_ + want > have_) {
      // Not cleared: only what a read filled is ever handed out.
      if (!buf_) buf_.reset(new uint8_t[size_]);
      long r = direct_(off, buf_.get(), size_);
      if (r < 0) return r;
      start_ = off;
      have_ = static_cast<size_t>(r);
    }
    const size_t from = static_cast<size_t>(off - start_);
    *at = buf_.get() + std::min(from, have_);
    return static_cast<long>(have_ - std::min(from, have_));
  }

 private:
  ReadAtFn direct_;
  size_t size_;
  std::unique_ptr<uint8_t[]> buf_;
  uint64_t start_ = 0;
  size_t have_ = 0;
};

// pread until n bytes or the end of the file; the count, or -1.
long preadFully(int fd, uint64_t off, void* out, size_t n);

}  // namespace lzh
