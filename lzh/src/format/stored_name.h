// Turning the name fields of a header into one UTF-8 path with "/" between
// folders, by the reader policy: UTF-16 copies (0x44/0x45) first, then the
// code page of 0x46, then the archive's (codePage as the reader set it),
// else a guess from this name alone (guessCodePage). Separators are
// found per encoding, so a 0x5C trail byte of a Shift_JIS character never
// splits a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lzh {

struct StoredName {
  int level = 0;
  std::string name;                   // level 0 path field, or the file name
  std::string dir;                    // 0x02: 0xFF-separated folders
  std::optional<std::string> name16;  // 0x44, UTF-16LE
  std::optional<std::string> dir16;   // 0x45, UTF-16LE with 0xFFFF separators
  uint32_t codePage = 0;              // 0x46, 0 when absent
  bool nameInBase = false;            // level 1: name came from the base header, not 0x01
};

struct DecodedPath {
  std::string path;                // no trailing "/"
  bool endsWithSeparator = false;  // the stored path ended in one (a folder)
};

DecodedPath decodeStoredName(const StoredName& n);
// The same into path (its memory reused); true when the stored path ended
// in a separator.
bool decodeStoredName(const StoredName& n, std::string& path);

}  // namespace lzh
