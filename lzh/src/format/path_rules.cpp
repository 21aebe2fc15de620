#include "format/path_rules.h"

#include <cstdio>

#include "format/name_codec.h"

namespace lzh {
namespace {

Error unsafe(std::string_view name, const char* why) {
  Error e = makeError(ErrorCode::UnsafePath, why);
  e.entry = printableName(name);
  return e;
}

bool hasControl(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F in UTF-8: C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

bool allDots(std::string_view c) { return c.find_first_not_of('.') == std::string_view::npos; }

bool isDrivePrefix(std::string_view c) {
  return c.size() >= 2 && c[1] == ':' && ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

}  // namespace

Result<std::vector<std::string>> safePathComponents(std::string_view name) {
  if (name.empty()) return unsafe(name, "empty name");
  if (hasControl(name)) return unsafe(name, "control character in name");
  if (name.front() == '/') return unsafe(name, "absolute path");
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view c = name.substr(start, end - start);
    start = end + 1;
    if (c.empty() || c == ".") continue;
    if (allDots(c)) return unsafe(name, "\"..\" in path");
    if (parts.empty() && isDrivePrefix(c)) return unsafe(name, "drive prefix");
    parts.emplace_back(c);
  }
  if (parts.empty()) return unsafe(name, "empty name");
  return parts;
}

std::string printableName(std::string_view name) {
  std::string out;
  bool valid = isValidUtf8(name);
  char hex[8];
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool c1 = c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || (!valid && c >= 0x80)) {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else if (c1) {
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[i + 1]));
      out += hex;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string shortenedForMessage(std::string_view name, size_t limit) {
  if (name.size() <= limit) return std::string(name);
  auto inside = [&](size_t i) { return i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80; };
  size_t head = limit / 2, tail = name.size() - limit / 2;
  while (head > 0 && inside(head)) --head;
  while (inside(tail)) ++tail;
  return std::string(name.substr(0, head)) + "...(" + std::to_string(name.size()) + " bytes)..." +
         std::string(name.substr(tail));
}

}  // namespace lzh
