// The header parser and the archive walk on any bytes: every header level,
// the self-extracting stub scan, the extended-header chains and the name
// decoding. Beyond "no crash" it checks what the callers rely on: members
// in file order without overlap, names in valid UTF-8, and the path rules
// never letting an unsafe component through.
#include <string>
#include <string_view>

#include "format/header_parser.h"
#include "format/name_codec.h"
#include "format/path_rules.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/memory_file.h"
#include "lzh/archive_reader.h"

namespace {

void checkName(std::string_view name) {
  std::string shown = lzh::printableName(name);
  FUZZ_CHECK(lzh::isValidUtf8(shown));
  for (unsigned char c : shown) FUZZ_CHECK(c >= 0x20 && c != 0x7F);

  auto parts = lzh::safePathComponents(name);
  if (!parts) return;
  FUZZ_CHECK(!parts->empty());
  for (const std::string& part : *parts) {
    FUZZ_CHECK(!part.empty());
    FUZZ_CHECK(part.find('/') == std::string::npos);
    FUZZ_CHECK(part.find_first_not_of('.') != std::string::npos);
    for (unsigned char c : part) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  }
  const std::string& first = parts->front();
  const bool letter = (first[0] | 0x20) >= 'a' && (first[0] | 0x20) <= 'z';
  FUZZ_CHECK(!(first.size() >= 2 && letter && first[1] == ':'));
}

void checkEntry(const lzh::Entry& e) {
  FUZZ_CHECK(lzh::isValidUtf8(e.name));
  FUZZ_CHECK(e.method.size() == 5);
  FUZZ_CHECK(e.headerSize > 0 && e.headerSize <= lzh::kMaxHeaderSize);
  FUZZ_CHECK(e.headerOffset + e.headerSize == e.dataOffset);
  checkName(e.name);
  if (e.isSymlink) checkName(e.linkTarget);
  FUZZ_CHECK(lzh::matchEntryName(e.name, e.name) || e.name.find_first_of("*?") != std::string::npos);
  FUZZ_CHECK(lzh::matchEntryName("*", e.name));
}

}  // namespace

KOBUNE_FUZZ_TARGET(header_scan) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Names are short; the whole of a large input adds time and no new paths.
  checkName(bytes.substr(0, 1024));
  for (bool strict : {false, true}) {
    auto e = lzh::parseHeaderBytes(bytes, strict);
    if (e)
      checkEntry(*e);
    else
      (void)e.error().message();
  }

  kobune_fuzz::MemoryFile file(data, size);
  auto reader = lzh::ArchiveReader::open(file.path());
  if (!reader) {
    (void)reader.error().message();
    return 0;
  }
  FUZZ_CHECK(reader->fileSize() == size);
  FUZZ_CHECK(reader->sfxPrefixSize() <= reader->membersEnd());
  uint64_t previousEnd = reader->sfxPrefixSize();
  for (const lzh::Entry& e : reader->entries()) {
    checkEntry(e);
    FUZZ_CHECK(e.headerOffset >= previousEnd);
    previousEnd = e.endOffset();
  }
  if (reader->walkError()) (void)reader->walkError()->message();
  return 0;
}
