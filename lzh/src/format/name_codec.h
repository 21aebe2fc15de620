// Name encodings of LZH archives. Stored names carry no marker in most
// archives: Japanese tools write CP932 (Windows-31J); newer ones record a
// code page (ext 0x46) or a UTF-16 copy (0x44/0x45).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lzh {

constexpr uint32_t kCodePageCp932 = 932;
constexpr uint32_t kCodePageUtf8 = 65001;

bool isValidUtf8(std::string_view s);
bool isAscii(std::string_view s);

// Decodes bytes of one name (no 0xFF separators inside) to UTF-8 by code
// page: 65001 UTF-8, 932 CP932, another Windows code page through iconv.
// Undecodable bytes become U+FFFD, so the result is always valid UTF-8.
std::string decodeName(std::string_view bytes, uint32_t codePage);

// Which code page the reader assumes when the archive names none: valid
// non-ASCII UTF-8 is UTF-8, anything else CP932.
uint32_t guessCodePage(std::string_view allNameBytes);

// UTF-16LE bytes to UTF-8 (unpaired surrogates become U+FFFD).
std::string utf16leToUtf8(std::string_view bytes);

// UTF-8 to CP932, or nothing when some character has no CP932 form.
std::optional<std::string> utf8ToCp932(std::string_view utf8);

}  // namespace lzh
