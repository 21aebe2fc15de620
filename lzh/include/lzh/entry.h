// One member of an LZH archive as the reader found it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lzh/error.h"

namespace lzh {

struct Entry {
  // Name bytes exactly as stored: level 0 the path field; levels 1-3 the
  // directory extended header (0x02, 0xFF-separated) followed by the name
  // (0x01 or the level-1 base name). Kept so an entry can be copied unchanged.
  std::string rawName;
  std::string name;         // UTF-8, "/" between folders, no trailing "/"
  std::string method;       // the five characters, e.g. "-lh5-"
  uint64_t packedSize = 0;  // length of the data that follows the header
  uint64_t originalSize = 0;
  int64_t mtime = 0;        // seconds since 1970-01-01 UTC
  uint32_t mtimeNanos = 0;  // sub-second part where stored (ext 0x41)
  // False when the header holds no time: an MS-DOS stamp of 0 (some LArc
  // and PMarc entries) and no other. mtime is then 0 and means nothing;
  // extraction leaves the file's time as it made it, listings show none.
  bool hasTime = true;
  uint8_t dosAttributes = 0x20;
  std::optional<uint16_t> unixMode;  // st_mode with type bits, where stored
  uint8_t osId = 0;
  uint16_t crc = 0;    // CRC-16 of the original data
  bool hasCrc = true;  // false for level-0 headers written without one
  int headerLevel = 0;
  uint32_t codePage = 0;      // ext 0x46, 0 when absent
  uint64_t headerOffset = 0;  // first byte of the header in the file
  uint64_t headerSize = 0;    // bytes from headerOffset to the data
  uint64_t dataOffset = 0;    // first byte of the data in the file
  bool isDirectory = false;
  bool isSymlink = false;
  std::string linkTarget;  // UTF-8, for symbolic links
  // The entry's comment (0x3F, 0x71, or after a NUL in a level 0/1 name),
  // UTF-8; empty when there is none.
  std::string comment;
  std::optional<uint16_t> uid;
  std::optional<uint16_t> gid;
  // The owner's user and group names (0x53, 0x52), as stored; empty when
  // there are none.
  std::string userName;
  std::string groupName;
  // A problem of this header that did not stop the walk (a wrong level 0/1
  // checksum or header CRC; data running past the end of the file): the
  // entry is listed, `t` reports it, extraction refuses it.
  ErrorCode headerError = ErrorCode::Ok;
  std::string headerErrorDetail;

  uint64_t endOffset() const { return dataOffset + packedSize; }
};

// Reads up to n bytes of an archive at offset into buf; returns the count
// or -1. How the header walk and the data of entries are read.
using ReadAtFn = std::function<long(uint64_t offset, void* buf, size_t n)>;

}  // namespace lzh
