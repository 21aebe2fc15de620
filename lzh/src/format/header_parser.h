// Parsing one member header of level 0, 1, 2 or 3 with its extended
// headers. Reads go through a callback so the same code serves files and
// memory; nothing is allocated by a declared size before that size has been
// checked against the bytes that exist.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "format/stored_name.h"
#include "lzh/entry.h"
#include "lzh/error.h"

namespace lzh {

// Largest header accepted at any level (level 3 and long level-1 chains).
constexpr uint64_t kMaxHeaderSize = 1 << 20;

// True when the bytes at p (at least 7) start with a method id pattern that
// a header scan accepts ("-lh?-", "-lz?-", "-pm?-", except -lhs- and -pms-).
bool looksLikeMethod(const uint8_t* p);

// How the name fields are read where no UTF-16 copy (0x44/0x45) says it:
// by the header's own code page (0x46), else by codePage (for a name that
// is valid UTF-8, only when forced), else (0) by a guess from the name.
struct NameReading {
  uint32_t codePage = 0;
  bool forced = false;
  bool undecoded = false;  // leaves Entry::name and the comment as stored (a walk that needs rawName only)
};

// Parses the header at offset; fileSize bounds every read. With strict set
// (probing SFX candidates) a wrong checksum or header CRC is an error;
// otherwise it is recorded in Entry::headerError. The data range is not
// checked against the file here. storedName, when given, receives the
// name fields as the header holds them (codePage: its own 0x46, 0 when it
// has none), for a member that replaces the entry under the same bytes.
Result<Entry> parseHeader(const ReadAtFn& read, uint64_t offset, uint64_t fileSize, bool strict,
                          NameReading names = {}, StoredName* storedName = nullptr);

// parseHeader into an entry that a walk parses into again and again (its
// name strings keep their memory); held: the bytes of the file from offset
// on that the caller has already (a walk's window), read where they lie
// instead of again. On failure `into` holds nothing of use.
Status parseHeaderInto(const ReadAtFn& read, uint64_t offset, uint64_t fileSize, bool strict, NameReading names,
                       Entry& into, std::string_view held = {}, StoredName* storedName = nullptr);

// The same over a memory buffer holding the header at offset 0.
Result<Entry> parseHeaderBytes(std::string_view bytes, bool strict = false);

}  // namespace lzh
