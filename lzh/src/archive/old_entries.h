// The old archive's entries as a rewrite holds them: compact, one record
// per entry with the names in one buffer, so that an archive of a million
// entries costs tens of megabytes, not hundreds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/archive_reader.h"

namespace lzh {

// One entry of the archive a rewrite starts from: what the plan, the copy
// and the check of copied data need of it. A rewrite holds one per entry
// of the old archive, so none of an Entry's strings are kept (its name
// lies in OldEntries' own buffer).
struct OldEntry {
  uint64_t headerOffset = 0;
  uint64_t packedSize = 0;
  uint64_t originalSize = 0;
  int64_t mtime = 0;
  uint64_t nameAt = 0;  // in OldEntries' names
  uint32_t nameSize = 0;
  uint32_t headerSize = 0;  // at most kMaxHeaderSize
  // headerDigest() of the header's bytes, as the walk read them: the
  // read-back of a copied run compares the new archive's headers with it,
  // without reading the old ones again.
  uint32_t headerDigest = 0;
  uint16_t crc = 0;
  uint8_t headerLevel = 0;
  uint8_t osId = 0;
  char method[5] = {};
  bool hasCrc = true;
  bool isDirectory = false;
  bool isSymlink = false;

  uint64_t dataOffset() const { return headerOffset + headerSize; }
  uint64_t endOffset() const { return dataOffset() + packedSize; }
  std::string_view methodName() const { return {method, sizeof method}; }
};

// A digest of a header's bytes that tells a header moved or changed by a
// copy from the one the walk read (not a defence against forgery: both
// sides are the rewrite's own).
uint32_t headerDigest(const void* bytes, size_t n);

// The old archive's entries in walk order, in blocks, so that growing the
// list never moves an entry: the check of kept data reads the entries
// the walk has added while it adds more (size() and operator[] may be
// used from other threads for the entries below size(); name() and
// firstNamed() only once the list is complete).
class OldEntries {
 public:
  // As many as a reader that keeps them all accepts.
  static constexpr size_t kMaxEntries = 1000000;

  OldEntries();
  size_t size() const { return count_.load(std::memory_order_acquire); }
  const OldEntry& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  std::string_view name(size_t i) const {
    const OldEntry& e = (*this)[i];
    return {names_.data() + e.nameAt, e.nameSize};
  }
  // The first entry named name, or npos. The first call builds an index
  // of the names (at most 8 bytes an entry); not for several threads at
  // once.
  size_t firstNamed(std::string_view name) const;
  static constexpr size_t npos = static_cast<size_t>(-1);

  // False (and nothing added) once kMaxEntries are there. digest:
  // headerDigest() of e's header bytes.
  bool push_back(const Entry& e, uint32_t digest);
  // Everything an entry's data check needs, in a form the decoders take.
  // `into` is reused from one call to the next, so that checking many
  // entries allocates nothing per entry; its name is left empty.
  void asEntry(size_t i, Entry& into) const;

 private:
  static constexpr size_t kBlock = 4096;
  static constexpr size_t kMaxBlocks = (kMaxEntries + kBlock - 1) / kBlock;
  std::unique_ptr<std::unique_ptr<OldEntry[]>[]> blocks_;  // kMaxBlocks, filled as needed
  std::atomic<size_t> count_{0};
  std::string names_;
  mutable std::vector<uint32_t> index_;  // open addressing: entry + 1, 0 empty
};

}  // namespace lzh
