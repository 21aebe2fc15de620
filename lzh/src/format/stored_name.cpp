#include "format/stored_name.h"

#include <string_view>

#include "format/name_codec.h"

namespace lzh {
namespace {

// Calls part(piece) for each piece of s between the separators sep, in
// order (an empty s is one empty piece).
template <typename Part>
void splitBytes(std::string_view s, char sep, Part&& part) {
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    if (end == std::string_view::npos) {
      part(s.substr(start));
      return;
    }
    part(s.substr(start, end - start));
    start = end + 1;
  }
}

// The same for UTF-16LE split at 0xFFFF units (two-byte aligned).
template <typename Part>
void splitUtf16(std::string_view s, Part&& part) {
  size_t start = 0, i = 0;
  for (; i + 1 < s.size(); i += 2) {
    if (s[i] == '\xFF' && s[i + 1] == '\xFF') {
      part(s.substr(start, i - start));
      start = i + 2;
    }
  }
  part(s.substr(start));
}

void appendComponent(std::string& path, std::string_view c) {
  if (c.empty()) return;
  if (!path.empty() && path.back() != '/') path += '/';
  path += c;
}

std::string withoutFF(std::string s) {
  for (char& c : s)
    if (c == '\xFF') c = '/';
  return s;
}

// A field that decodeName gives back as it is, whatever the code page.
bool plainAscii(std::string_view bytes) {
  return bytes.find('%') == std::string_view::npos && isAscii(bytes);
}

// Appends the components of decoded text split at "/" (empty ones left
// out).
void appendComponents(std::string& path, std::string_view decoded) {
  splitBytes(decoded, '/', [&](std::string_view part) { appendComponent(path, part); });
}

// Decodes one field's bytes and hands them to use: ASCII without a "%"
// as it stands, with no string made.
template <typename Use>
void decoded(std::string_view bytes, uint32_t cp, Use&& use) {
  if (plainAscii(bytes)) {
    use(bytes);
    return;
  }
  const std::string text = decodeName(bytes, cp);
  use(std::string_view(text));
}

}  // namespace

bool decodeStoredName(const StoredName& n, std::string& path) {
  uint32_t cp = n.codePage;
  if (cp == 0) cp = guessCodePage(withoutFF(n.dir + n.name));

  path.clear();
  if (n.level == 0) {
    // Level 0 holds the whole path; "\" and "/" are separators once the
    // bytes are decoded, and broken writers used 0xFF.
    std::string text;
    bool first = true;
    splitBytes(n.name, '\xFF', [&](std::string_view part) {
      if (!first) text += '/';
      decoded(part, cp, [&](std::string_view d) { text += d; });
      first = false;
    });
    for (char& c : text)
      if (c == '\\') c = '/';
    // A leading separator (some writers store the path from the root) is
    // dropped with the other empty components: the path is the same below
    // the target.
    appendComponents(path, text);
    return !text.empty() && text.back() == '/';
  }

  if (n.dir16) {
    splitUtf16(*n.dir16, [&](std::string_view c) { appendComponent(path, shownName(utf16leToUtf8(c))); });
  } else {
    // A folder field that starts with a separator (or with "/") names its
    // folders from the root: they are the same below the target.
    splitBytes(n.dir, '\xFF', [&](std::string_view c) {
      decoded(c, cp, [&](std::string_view d) { appendComponents(path, d); });
    });
  }
  std::string name = n.name16 ? shownName(utf16leToUtf8(*n.name16)) : decodeName(n.name, cp);
  // A separator inside the name field is not a folder: shown as "%2F", an
  // escape of its own ("_" would make "a/b" and "a_b" one file).
  for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 3)) name.replace(at, 1, "%2F");
  // Except "\" in a level-1 base name, which some writers (LHArc for the
  // Atari, LH/2) store the whole path in. It is looked for in the decoded
  // name, so the 0x5C trail byte of a Shift_JIS character never splits it.
  std::string_view last = name;
  if (n.level == 1 && !n.name16) {
    const size_t cut = last.rfind('\\');
    if (cut != std::string_view::npos) {
      splitBytes(last.substr(0, cut), '\\', [&](std::string_view part) { appendComponent(path, part); });
      last = last.substr(cut + 1);
    }
  }
  appendComponent(path, last);
  return last.empty();
}

DecodedPath decodeStoredName(const StoredName& n) {
  DecodedPath out;
  out.endsWithSeparator = decodeStoredName(n, out.path);
  return out;
}

}  // namespace lzh
