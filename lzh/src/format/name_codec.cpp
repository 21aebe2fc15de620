#include "format/name_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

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
  // calls bad(the byte) and goes on after that one byte.
  template <typename OnBad>
  std::optional<std::string> convert(std::string_view in, bool strict, OnBad&& bad) {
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
      bad(out, static_cast<unsigned char>(*src));
      ++src;
      --left;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

std::string iconvName(uint32_t codePage) {
  switch (codePage) {
    case kCodePageUtf8:
      return "UTF-8";
    case kCodePageCp932:
      return "CP932";
    case kCodePageEucJp:
    case 20932:
      return "EUC-JP";
    default:
      return "CP" + std::to_string(codePage);
  }
}

// One converter to UTF-8 per code page and thread: a listing decodes
// every name with the same one.
Iconv* decoderFor(uint32_t codePage) {
  struct Slot {
    uint32_t codePage;
    std::unique_ptr<Iconv> cv;
  };
  thread_local std::vector<Slot> slots;
  for (Slot& s : slots)
    if (s.codePage == codePage) return s.cv->ok() ? s.cv.get() : nullptr;
  slots.push_back({codePage, std::make_unique<Iconv>("UTF-8", iconvName(codePage).c_str())});
  return slots.back().cv->ok() ? slots.back().cv.get() : nullptr;
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Whether a "%" followed by a and b would read as an escape of decodeName.
bool readsAsEscape(char a, char b) {
  return (a == '2' && (b == '5' || b == 'F')) || ((a == '8' || a == '9' || (a >= 'A' && a <= 'F')) && isUpperHex(b));
}

// An undecodable byte and where it stands in the converted text.
struct BadByte {
  size_t at;
  unsigned char byte;
};

// The converted text with its undecodable bytes written in as "%XX", and
// "%25" for each "%" of the text that would read as an escape.
std::string escapeName(const std::string& text, const std::vector<BadByte>& bad) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 3 * bad.size() + 4);
  size_t nextBad = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    for (; nextBad < bad.size() && bad[nextBad].at == i; ++nextBad) {
      out += '%';
      out += kHex[bad[nextBad].byte >> 4];
      out += kHex[bad[nextBad].byte & 15];
    }
    if (i == text.size()) break;
    out += text[i];
    if (text[i] != '%') continue;
    // What follows this "%" as it will be shown: a bad byte right after it
    // starts with "%", which no escape begins with.
    auto badAt = [&](size_t k) { return nextBad < bad.size() && bad[nextBad].at <= k; };
    if (badAt(i + 1) || i + 1 >= text.size()) continue;
    char b = badAt(i + 2) ? '%' : i + 2 < text.size() ? text[i + 2] : '\0';
    if (readsAsEscape(text[i + 1], b)) out += "25";
  }
  return out;
}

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

namespace {

bool eucByte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

// The length of the EUC-JP character at i, 0 when none starts there. Only
// what EUC-JP defines counts: iconv would take the C1 bytes 0x80-0x8D for
// control characters, which no name holds.
size_t eucJpLength(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  if (eucByte(c)) return eucByte(at(i + 1)) ? 2 : 0;
  if (c == 0x8E) return at(i + 1) >= 0xA1 && at(i + 1) <= 0xDF ? 2 : 0;
  if (c == 0x8F) return eucByte(at(i + 1)) && eucByte(at(i + 2)) ? 3 : 0;
  return 0;
}

// The name decoded, each byte that does not decode left out and noted
// with where it stands in the text.
std::string convertLenient(std::string_view bytes, uint32_t codePage, std::vector<BadByte>& bad) {
  Iconv* cv = decoderFor(codePage);
  // A code page iconv does not know: the usual guess.
  if (!cv) cv = decoderFor(codePage = guessCodePage(bytes));
  if (!cv) cv = decoderFor(codePage = kCodePageCp932);
  auto note = [&bad](std::string& out, unsigned char b) { bad.push_back({out.size(), b}); };
  if (codePage != kCodePageEucJp && codePage != 20932) return *cv->convert(bytes, false, note);
  std::string text;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t start = i;
    while (i < bytes.size() && eucJpLength(bytes, i) > 0) i += eucJpLength(bytes, i);
    if (i > start) {
      // A valid run may still hold a code iconv does not map.
      std::vector<BadByte> inner;
      std::string part = *cv->convert(bytes.substr(start, i - start), false,
                                      [&inner](std::string& out, unsigned char b) { inner.push_back({out.size(), b}); });
      for (BadByte& b : inner) bad.push_back({text.size() + b.at, b.byte});
      text += part;
    }
    if (i < bytes.size()) bad.push_back({text.size(), static_cast<unsigned char>(bytes[i++])});
  }
  return text;
}

}  // namespace

std::string decodeName(std::string_view bytes, uint32_t codePage) {
  const bool plain = bytes.find('%') == std::string_view::npos;
  if (plain && isAscii(bytes)) return std::string(bytes);
  if (plain && codePage == kCodePageUtf8 && isValidUtf8(bytes)) return std::string(bytes);
  std::vector<BadByte> bad;
  std::string text = convertLenient(bytes, codePage, bad);
  return escapeName(text, bad);
}

std::string shownName(std::string_view utf8) {
  if (utf8.find('%') == std::string_view::npos) return std::string(utf8);
  return escapeName(std::string(utf8), {});
}

size_t undecodableBytes(std::string_view bytes, uint32_t codePage) {
  if (isAscii(bytes)) return 0;
  std::vector<BadByte> bad;
  convertLenient(bytes, codePage, bad);
  return bad.size();
}

void NameEncodingVote::add(std::string_view nameBytes) {
  if (isAscii(nameBytes) || isValidUtf8(nameBytes)) return;
  cp932Bad_ += undecodableBytes(nameBytes, kCodePageCp932);
  eucBad_ += undecodableBytes(nameBytes, kCodePageEucJp);
}

uint32_t NameEncodingVote::codePage() const {
  if (cp932Bad_ == 0) return kCodePageCp932;
  if (eucBad_ == 0) return kCodePageEucJp;
  return eucBad_ < cp932Bad_ ? kCodePageEucJp : kCodePageCp932;
}

uint32_t codePageOf(std::string_view nameBytes, uint32_t archiveCodePage) {
  if (!isAscii(nameBytes) && isValidUtf8(nameBytes)) return kCodePageUtf8;
  return archiveCodePage ? archiveCodePage : guessCodePage(nameBytes);
}

uint32_t guessCodePage(std::string_view allNameBytes) {
  if (!isAscii(allNameBytes) && isValidUtf8(allNameBytes)) return kCodePageUtf8;
  NameEncodingVote vote;
  vote.add(allNameBytes);
  return vote.codePage();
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
  auto ignore = [](std::string&, unsigned char) {};
  auto r = cv.convert(utf8, true, ignore);
  // CP932 must give the same text back: iconv maps a few characters one way.
  if (!r) return std::nullopt;
  Iconv back("UTF-8", "CP932");
  auto round = back.ok() ? back.convert(*r, true, ignore) : std::nullopt;
  if (!round || *round != utf8) return std::nullopt;
  return r;
}

namespace {

// The length of the UTF-8 character starting with c (1 for a stray byte).
size_t utf8Length(unsigned char c) { return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1; }

}  // namespace

std::string utf8ToCp932Escaped(std::string_view utf8) {
  // 〓 (the geta mark, 81 AC) and the full-width digits 0-9 (82 4F-82 58)
  // and letters A-F (82 60-82 65) of CP932.
  auto fullWidthHex = [](std::string& out, uint32_t cp) {
    std::string digits;
    do {
      unsigned d = cp & 15;
      digits.insert(0, 1, static_cast<char>(d < 10 ? 0x4F + d : 0x60 + d - 10));
      digits.insert(0, 1, '\x82');
      cp >>= 4;
    } while (cp != 0 || digits.size() < 8);
    out += digits;
  };
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = std::min(utf8Length(c), utf8.size() - i);
    std::string_view ch = utf8.substr(i, n);
    if (std::optional<std::string> sjis = utf8ToCp932(ch)) {
      out += *sjis;
    } else {
      uint32_t cp = n == 1 ? c : c & (0x7F >> n);
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
      out += "\x81\xAC";
      fullWidthHex(out, cp);
    }
    i += n;
  }
  return out;
}

std::string utf8ToUtf16le(std::string_view utf8) {
  std::string out;
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = std::min(utf8Length(c), utf8.size() - i);
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
    i += n;
  }
  return out;
}

}  // namespace lzh
