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
    if (off < start_ || off - start_ + n > have_) {
      // Not cleared: only what a read filled is ever copied out.
      if (!buf_) buf_.reset(new uint8_t[size_]);
      long r = direct_(off, buf_.get(), size_);
      if (r < 0) return r;
      start_ = off;
      have_ = static_cast<size_t>(r);
    }
    const size_t from = static_cast<size_t>(off - start_);
    const size_t k = std::min(n, have_ - std::min(from, have_));
    std::memcpy(out, buf_.get() + from, k);
    return static_cast<long>(k);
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
