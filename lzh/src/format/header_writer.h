// Writing member headers of levels 0, 1 and 2.
//
// Names are stored in CP932 with code page 932 (ext 0x46) when every
// character has a CP932 form, else in UTF-8 with code page 65001. Levels 1
// and 2 always carry the name (0x01) and folder (0x02) extended headers and
// a header CRC (0x00); the OS id is NewHeader::osId. With the permissions (0x50) go the
// owner's ids (0x51; at level 0 both in the Unix extension area): listings
// in the Unix style show PERMSSN and UID/GID together, and archive managers
// that read such listings fail on an entry whose UID/GID column is empty.
//
// Patching sizes and CRC after compressing: every field that changes
// (packed and original size, CRC, method) has a fixed width, so calling
// writeHeader again with the final values gives a header of the same length
// as long as wideSizes stays the same. Set wideSizes when either size may
// reach 4 GiB (it adds the 64-bit size header 0x42; level 0 cannot hold
// such sizes and fails with TooLarge).
//
// A symbolic link is a -lhd- entry with the link type in its mode and the
// name "NAME|TARGET", split into folder and name at its last "/" as a whole,
// so that part of a target with folders lies in the folder header: the form
// every Unix reader of the format joins again before it splits at "|".
//
// A member that replaces an entry may carry that entry's name fields
// (keptName): they are written byte for byte in place of those made from
// name (which then only names the member in errors), so that a name stored
// in another encoding, or in bytes that decode in none, stays the entry's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "format/stored_name.h"
#include "lzh/error.h"

namespace lzh {

struct NewHeader {
  std::string name;              // UTF-8, "/" between folders, no trailing "/"
  std::string method = "-lh5-";  // five characters
  uint64_t packedSize = 0;
  uint64_t originalSize = 0;
  uint16_t crc = 0;                  // CRC-16 of the original data
  int64_t mtime = 0;                 // seconds since 1970 UTC
  std::optional<uint16_t> unixMode;  // permission bits (type bits are added)
  uint32_t uid = 0;                  // owner, written with unixMode; an id
  uint32_t gid = 0;                  // above 65535 is stored as 65534 (nobody)
  bool isDirectory = false;          // method is forced to -lhd-, sizes to 0
  // Set for a symbolic link: its target as stored in the link (any bytes
  // but NUL, absolute or relative). Method -lhd-, sizes 0, and a mode
  // (0777 when unixMode is unset) with the link type.
  std::optional<std::string> linkTarget;
  int level = 2;                     // 0, 1 or 2
  uint8_t osId = 'U';                // levels 1, 2
  bool wideSizes = false;            // force the 0x42 header (levels 1, 2)
  // The replaced entry's name fields, as parseHeader gave them: a level-0
  // path for level 0, the fields 0x01, 0x02, 0x44, 0x45 and 0x46 (where
  // the entry had them) for levels 1 and 2. Not for a link.
  std::shared_ptr<const StoredName> keptName;
};

// The complete header bytes; data follows directly. Errors: NameTooLong
// (never cuts a name), UnsafePath (empty, absolute, "..", control
// characters), NameEncoding (not valid UTF-8), TooLarge, InvalidArgument
// (also keptName of a level 0 entry at levels 1, 2 or the other way round).
Result<std::string> writeHeader(const NewHeader& h);

}  // namespace lzh
