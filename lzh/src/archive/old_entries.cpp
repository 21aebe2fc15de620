#include "archive/old_entries.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace lzh {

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

}  // namespace lzh
