#include "archive/old_entries.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace lzh {

// A rewrite holds one per old entry: a million of them in 64 MB.
static_assert(sizeof(OldEntry) <= 64);

OldEntries::OldEntries() : blocks_(std::make_unique<std::unique_ptr<OldEntry[]>[]>(kMaxBlocks)) {}

uint32_t headerDigest(const void* bytes, size_t n) {
  // Eight bytes at a time, each word mixed in by a multiplication: a
  // changed or shifted byte changes the result.
  const auto* p = static_cast<const unsigned char*>(bytes);
  uint64_t h = 0x9E3779B97F4A7C15u ^ n;
  auto mix = [&h](uint64_t w) {
    h = (h ^ w) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  };
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    mix(w);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  mix(tail ^ (uint64_t{n} << 56));
  return static_cast<uint32_t>(h ^ (h >> 29));
}

bool OldEntries::push_back(const Entry& e, uint32_t digest) {
  const size_t n = count_.load(std::memory_order_relaxed);
  if (n >= kMaxEntries) return false;
  if (n % kBlock == 0) blocks_[n / kBlock] = std::make_unique<OldEntry[]>(kBlock);
  OldEntry& o = blocks_[n / kBlock][n % kBlock];
  o.headerOffset = e.headerOffset;
  o.headerSize = static_cast<uint32_t>(e.dataOffset - e.headerOffset);
  o.packedSize = e.packedSize;
  o.originalSize = e.originalSize;
  o.mtime = e.mtime;
  o.nameAt = names_.size();
  o.nameSize = static_cast<uint32_t>(e.name.size());
  o.headerDigest = digest;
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
  into.headerSize = o.headerSize;
  into.dataOffset = o.dataOffset();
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

}  // namespace lzh
