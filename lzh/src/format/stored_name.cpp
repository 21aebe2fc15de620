#include "format/stored_name.h"

#include <string_view>
#include <vector>

#include "format/name_codec.h"

namespace lzh {
namespace {

std::vector<std::string_view> splitBytes(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    if (end == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

// Splits UTF-16LE at 0xFFFF units (two-byte aligned).
std::vector<std::string_view> splitUtf16(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0, i = 0;
  for (; i + 1 < s.size(); i += 2) {
    if (s[i] == '\xFF' && s[i + 1] == '\xFF') {
      parts.push_back(s.substr(start, i - start));
      start = i + 2;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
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

}  // namespace

DecodedPath decodeStoredName(const StoredName& n) {
  uint32_t cp = n.codePage;
  if (cp == 0) cp = guessCodePage(withoutFF(n.dir + n.name));

  DecodedPath out;
  std::string& path = out.path;
  if (n.level == 0) {
    // Level 0 holds the whole path; "\" and "/" are separators once the
    // bytes are decoded, and broken writers used 0xFF.
    std::string decoded;
    bool first = true;
    for (std::string_view part : splitBytes(n.name, '\xFF')) {
      if (!first) decoded += '/';
      decoded += decodeName(part, cp);
      first = false;
    }
    for (char& c : decoded)
      if (c == '\\') c = '/';
    out.endsWithSeparator = !decoded.empty() && decoded.back() == '/';
    // A leading separator (some writers store the path from the root) is
    // dropped with the other empty components: the path is the same below
    // the target.
    for (std::string_view c : splitBytes(decoded, '/')) appendComponent(path, c);
    return out;
  }

  if (n.dir16) {
    for (std::string_view c : splitUtf16(*n.dir16)) appendComponent(path, shownName(utf16leToUtf8(c)));
  } else {
    // A folder field that starts with a separator (or with "/") names its
    // folders from the root: they are the same below the target.
    for (std::string_view c : splitBytes(n.dir, '\xFF')) {
      std::string d = decodeName(c, cp);
      for (std::string_view part : splitBytes(d, '/')) appendComponent(path, part);
    }
  }
  std::string name = n.name16 ? shownName(utf16leToUtf8(*n.name16)) : decodeName(n.name, cp);
  // A separator inside the name field is not a folder: shown as "%2F", an
  // escape of its own ("_" would make "a/b" and "a_b" one file).
  for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 3)) name.replace(at, 1, "%2F");
  // Except "\" in a level-1 base name, which some writers (LHArc for the
  // Atari, LH/2) store the whole path in. It is looked for in the decoded
  // name, so the 0x5C trail byte of a Shift_JIS character never splits it.
  if (n.level == 1 && !n.name16) {
    std::vector<std::string_view> parts = splitBytes(name, '\\');
    for (size_t i = 0; i + 1 < parts.size(); ++i) appendComponent(path, parts[i]);
    name = std::string(parts.back());
  }
  out.endsWithSeparator = name.empty();
  appendComponent(path, name);
  return out;
}

}  // namespace lzh
