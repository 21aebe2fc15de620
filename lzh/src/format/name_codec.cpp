#include "format/name_codec.h"

#include <iconv.h>

#include <cerrno>

namespace lzh {
namespace {

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of in; on an invalid sequence either gives up (strict) or
  // emits `bad` and skips one byte.
  std::optional<std::string> convert(std::string_view in, bool strict, std::string_view bad) {
    std::string out;
    char buf[512];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (left > 0) {
      char* dst = buf;
      size_t room = sizeof buf;
      size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (strict) return std::nullopt;
      out += bad;
      ++src;
      --left;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

uint32_t guessCodePage(std::string_view allNameBytes) {
  if (!isAscii(allNameBytes) && isValidUtf8(allNameBytes)) return kCodePageUtf8;
  return kCodePageCp932;
}

std::string decodeName(std::string_view bytes, uint32_t codePage) {
  if (isAscii(bytes)) return std::string(bytes);
  if (codePage == kCodePageUtf8 && isValidUtf8(bytes)) return std::string(bytes);
  std::string from = codePage == kCodePageCp932 ? "CP932" : "CP" + std::to_string(codePage);
  if (codePage == kCodePageUtf8) from = "UTF-8";
  Iconv cv("UTF-8", from.c_str());
  if (!cv.ok()) {
    // A code page iconv does not know: fall back to the usual guess.
    uint32_t guess = guessCodePage(bytes);
    return guess == codePage ? std::string(bytes) : decodeName(bytes, guess);
  }
  return *cv.convert(bytes, false, kReplacement);
}

std::string utf16leToUtf8(std::string_view bytes) {
  std::string out;
  size_t n = bytes.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < n; ++i) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += kReplacement;
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::optional<std::string> utf8ToCp932(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  if (!isValidUtf8(utf8)) return std::nullopt;
  Iconv cv("CP932", "UTF-8");
  if (!cv.ok()) return std::nullopt;
  auto r = cv.convert(utf8, true, {});
  // CP932 must give the same text back: iconv maps a few characters one way.
  if (!r) return std::nullopt;
  Iconv back("UTF-8", "CP932");
  auto round = back.ok() ? back.convert(*r, true, {}) : std::nullopt;
  if (!round || *round != utf8) return std::nullopt;
  return r;
}

}  // namespace lzh
