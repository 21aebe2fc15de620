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
    // Keep a leading "/" so that the path rules see an absolute name.
    if (!decoded.empty() && decoded.front() == '/') path.assign(1, '/');
    for (std::string_view c : splitBytes(decoded, '/')) appendComponent(path, c);
    return out;
  }

  if (n.dir16) {
    for (std::string_view c : splitUtf16(*n.dir16)) appendComponent(path, utf16leToUtf8(c));
  } else {
    bool first = true;
    for (std::string_view c : splitBytes(n.dir, '\xFF')) {
      // A folder field that starts with a separator names an absolute path.
      if (first && c.empty() && !n.dir.empty()) path.assign(1, '/');
      first = false;
      std::string d = decodeName(c, cp);
      if (d.empty()) continue;
      // A component that was "/..." stays absolute for the path rules.
      if (path.empty() && d.front() == '/') path.assign(1, '/');
      for (std::string_view part : splitBytes(d, '/')) appendComponent(path, part);
    }
  }
  std::string name = n.name16 ? utf16leToUtf8(*n.name16) : decodeName(n.name, cp);
  // A separator inside the name field is not a folder: show it as "_".
  for (char& c : name)
    if (c == '/') c = '_';
  out.endsWithSeparator = name.empty();
  appendComponent(path, name);
  return out;
}

}  // namespace lzh
