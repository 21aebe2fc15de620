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
// EUC-JP, which Unix builds of the classic archiver wrote.
constexpr uint32_t kCodePageEucJp = 51932;

bool isValidUtf8(std::string_view s);
bool isAscii(std::string_view s);

// Decodes bytes of one name (no 0xFF separators inside) to UTF-8 by code
// page: 65001 UTF-8, 932 CP932, 51932 (and 20932) EUC-JP, another Windows
// code page through iconv. The result is valid UTF-8 and tells every two
// byte strings apart, so that two entries never become one file:
//   - a byte that does not decode becomes "%XX" (two upper-case hex
//     digits, always 80 to FF, since ASCII always decodes);
//   - a "%" of the name becomes "%25" where "25", "2F" or such a pair
//     follows it, so that it cannot be read as one of these ("%2F" is
//     how the reader shows a "/" inside a file name field).
// Every other "%" stays as it is ("100%.txt", "a%20b").
std::string decodeName(std::string_view bytes, uint32_t codePage);

// A decoded name as decodeName shows it: each "%" that would read as an
// escape written "%25". What the reader gives for a name the writer stored.
std::string shownName(std::string_view utf8);

// How many bytes of the name do not decode in that code page.
size_t undecodableBytes(std::string_view bytes, uint32_t codePage);

// A name that carries no code page of its own is UTF-8 when it is valid
// non-ASCII UTF-8 (archives mix such names with others: a CP932 or EUC-JP
// name is hardly ever valid UTF-8), else in the archive's code page, which
// this vote decides from all such names: CP932 when every one decodes
// cleanly in it, else EUC-JP when every one does so, else the one of the
// two that fails on fewer bytes (CP932 on a tie).
class NameEncodingVote {
 public:
  void add(std::string_view nameBytes);  // ASCII and UTF-8 names do not count
  // No later name can change the outcome much.
  bool settled() const { return cp932Bad_ > 0 && eucBad_ > 0; }
  uint32_t codePage() const;

 private:
  size_t cp932Bad_ = 0;
  size_t eucBad_ = 0;
};

// The code page to read a name in (archiveCodePage from the vote, 0 when
// there was none).
uint32_t codePageOf(std::string_view nameBytes, uint32_t archiveCodePage);

// The same decision for one name alone.
uint32_t guessCodePage(std::string_view allNameBytes);

// UTF-16LE bytes to UTF-8 (unpaired surrogates become U+FFFD).
std::string utf16leToUtf8(std::string_view bytes);

// UTF-8 to CP932, or nothing when some character has no CP932 form.
std::optional<std::string> utf8ToCp932(std::string_view utf8);

// UTF-8 to CP932, each character with no CP932 form written as "〓" and its
// code point in full-width hex digits (at least four): 한 is "〓Ｄ５５Ｃ".
// The name for the tools that read only the CP932 field; Japanese text
// there, not ASCII, keeps a guess of the archive's encoding on Shift_JIS.
std::string utf8ToCp932Escaped(std::string_view utf8);

// Valid UTF-8 to UTF-16LE.
std::string utf8ToUtf16le(std::string_view utf8);

}  // namespace lzh
