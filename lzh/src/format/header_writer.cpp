#include "format/header_writer.h"

#include <vector>

#include "format/crc16.h"
#include "format/dos_time.h"
#include "format/name_codec.h"
#include "format/path_rules.h"

namespace lzh {
namespace {

constexpr uint16_t kModeFile = 0100000, kModeDir = 0040000, kModeLink = 0120000;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
// An extended header's size field is 16 bits and counts type and size too.
constexpr size_t kMaxExtData = 0xFFFF - 3;

void put16(std::string& s, uint64_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint64_t v) {
  put16(s, v & 0xFFFF);
  put16(s, (v >> 16) & 0xFFFF);
}
void put64(std::string& s, uint64_t v) {
  put32(s, v & kMax32);
  put32(s, v >> 32);
}
void set16(std::string& s, size_t at, uint64_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

Error fail(ErrorCode code, const NewHeader& h, std::string detail) {
  Error e = makeError(code, std::move(detail));
  e.entry = printableName(h.name);
  return e;
}

struct ExtHeader {
  uint8_t type;
  std::string data;
};

// The name fields in the archive's encoding.
struct EncodedName {
  std::string path;  // level 0: the whole path, "\\" between its parts
  std::string dir;   // levels 1, 2: the folders (0x02), 0xFF after each
  std::string file;  // empty for a directory
  bool fileInBase = false;  // level 1: file goes in the base header, no 0x01
  uint32_t codePage = kCodePageCp932;  // 0: no 0x46
  // Set when a character has no CP932 form (levels 1 and 2): the name in
  // UTF-16LE, and the folders with a 0xFFFF unit after each.
  std::optional<std::string> file16, folders16;
};

// The parts of a link's name: its folders, then "NAME|TARGET" cut at each
// "/" of the target (empty parts dropped, as a reader drops them).
Result<std::vector<std::string>> linkComponents(const NewHeader& h, std::vector<std::string> parts) {
  const std::string& target = *h.linkTarget;
  if (target.empty()) return fail(ErrorCode::InvalidArgument, h, "symbolic link without a target");
  if (target.find('\0') != std::string::npos || !isValidUtf8(target))
    return fail(ErrorCode::NameEncoding, h, "the link's target is not valid UTF-8");
  if (parts.back().find('|') != std::string::npos)
    return fail(ErrorCode::UnsafePath, h, "\"|\" in the name of a symbolic link");
  // The target's first piece goes on "NAME|", even when empty (an absolute
  // target), so that the "/" after it stays.
  parts.back() += '|';
  bool first = true;
  for (size_t start = 0;;) {
    const size_t end = target.find('/', start);
    std::string_view piece = std::string_view(target).substr(start, end == std::string::npos ? end : end - start);
    if (first)
      parts.back() += piece;
    else if (!piece.empty())
      parts.emplace_back(piece);
    first = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

Result<EncodedName> encodeName(const NewHeader& h) {
  if (!isValidUtf8(h.name)) return fail(ErrorCode::NameEncoding, h, "name is not valid UTF-8");
  auto parts = safePathComponents(h.name);
  if (!parts) return parts.error();
  if (h.linkTarget) {
    parts = linkComponents(h, std::move(*parts));
    if (!parts) return parts.error();
  }
  EncodedName out;
  bool cp932 = true;
  for (const std::string& c : *parts)
    if (!utf8ToCp932(c)) cp932 = false;
  // A name with no CP932 form keeps the archive's CP932 fields CP932 all
  // the same at levels 1 and 2: tools that guess one encoding for all the
  // names (unar) then still read every other name right, while the UTF-16
  // copy (0x44/0x45) gives the name itself to those that read it. The
  // CP932 field shows the characters it cannot hold as "〓" and their code
  // point (utf8ToCp932Escaped). Level 0 has no room for a copy: the name
  // is UTF-8 there.
  if (!cp932 && h.level == 0) out.codePage = kCodePageUtf8;
  const bool utf16 = !cp932 && h.level > 0;
  std::string folders16;
  const size_t folders = h.isDirectory ? parts->size() : parts->size() - 1;
  for (size_t i = 0; i < parts->size(); ++i) {
    const std::string& c = (*parts)[i];
    std::string bytes = cp932 ? *utf8ToCp932(c) : utf16 ? utf8ToCp932Escaped(c) : c;
    if (h.level == 0 && c.find('\\') != std::string::npos)
      return fail(ErrorCode::NameEncoding, h, "\"\\\" in a name at header level 0");
    if (i < folders) {
      out.path += bytes + "\\";
      out.dir += bytes + '\xFF';
      if (utf16) folders16 += utf8ToUtf16le(c) + "\xFF\xFF";
    } else {
      out.path += bytes;
      out.file = std::move(bytes);
      if (utf16) out.file16 = utf8ToUtf16le(c);
    }
  }
  if (!folders16.empty()) out.folders16 = std::move(folders16);
  return out;
}

// The replaced entry's fields as they are. Level 0 keeps a level-0 path,
// levels 1 and 2 the fields of a level 1, 2 or 3 entry: between the two
// the bytes would have to be split or joined at separators, which takes
// knowing their encoding.
Result<EncodedName> keptFields(const NewHeader& h) {
  const StoredName& k = *h.keptName;
  if (h.linkTarget || (k.level == 0) != (h.level == 0))
    return fail(ErrorCode::InvalidArgument, h, "the entry's name fields do not fit this header");
  EncodedName out;
  out.path = out.file = k.name;
  out.dir = k.dir;
  out.fileInBase = k.nameInBase && h.level == 1;
  out.codePage = k.codePage;
  out.file16 = k.name16;
  out.folders16 = k.dir16;
  return out;
}

uint16_t unixMode(const NewHeader& h) {
  const uint16_t type = h.linkTarget ? kModeLink : h.isDirectory ? kModeDir : kModeFile;
  return static_cast<uint16_t>(type | (*h.unixMode & 07777));
}

// The fields hold 16 bits; an id that does not fit is not cut to some other
// user's id but stored as the conventional "nobody".
uint16_t ownerId(uint32_t id) { return static_cast<uint16_t>(id > 0xFFFF ? 65534 : id); }

uint8_t dosAttributes(const NewHeader& h) {
  uint8_t a = h.isDirectory ? 0x10 : 0x20;
  if (h.unixMode && !(*h.unixMode & 0200)) a |= 0x01;
  return a;
}

// Method, sizes, time and attribute/reserved byte: offsets 2..19.
void putCommon(std::string& s, const std::string& method, uint64_t packed, uint64_t original, uint32_t time,
               uint8_t attr) {
  s += method;
  put32(s, packed & kMax32);
  put32(s, original & kMax32);
  put32(s, time);
  s += static_cast<char>(attr);
}

uint8_t sum8(const std::string& s, size_t from) {
  unsigned sum = 0;
  for (size_t i = from; i < s.size(); ++i) sum += static_cast<unsigned char>(s[i]);
  return static_cast<uint8_t>(sum);
}

uint32_t unixTime32(int64_t t) { return static_cast<uint32_t>(t < 0 ? 0 : t > int64_t{kMax32} ? kMax32 : t); }

Result<std::string> writeLevel0(const NewHeader& h, const EncodedName& n, const std::string& method) {
  if (h.packedSize > kMax32 || h.originalSize > kMax32 || h.wideSizes)
    return fail(ErrorCode::TooLarge, h, "sizes of 4 GiB or more need header level 1 or 2");
  const std::string& path = n.path;
  const bool unixArea = h.unixMode.has_value();
  const size_t limit = unixArea ? 221 : 233;
  if (path.size() > limit)
    return fail(ErrorCode::NameTooLong, h,
                std::to_string(path.size()) + " bytes, level 0 holds " + std::to_string(limit));
  std::string s(2, '\0');
  putCommon(s, method, h.packedSize, h.originalSize, unixToDosTime(h.mtime), dosAttributes(h));
  s += '\0';  // level
  s += static_cast<char>(path.size());
  s += path;
  put16(s, h.crc);
  if (unixArea) {
    // 'U', minor version, Unix mtime, mode, UID, GID.
    s += 'U';
    s += '\0';
    put32(s, unixTime32(h.mtime));
    put16(s, unixMode(h));
    put16(s, ownerId(h.uid));
    put16(s, ownerId(h.gid));
  }
  s[0] = static_cast<char>(s.size() - 2);
  s[1] = static_cast<char>(sum8(s, 2));
  return s;
}

std::vector<ExtHeader> extHeaders(const NewHeader& h, const EncodedName& n) {
  std::vector<ExtHeader> x;
  x.push_back({0x00, std::string(2, '\0')});
  if (!n.fileInBase) x.push_back({0x01, n.file});
  if (!n.dir.empty()) x.push_back({0x02, n.dir});
  if (n.codePage != 0) {
    std::string cp;
    put32(cp, n.codePage);
    x.push_back({0x46, cp});
  }
  // After 0x46: libarchive reads every name field by the last encoding
  // header it met.
  if (n.file16) x.push_back({0x44, *n.file16});
  if (n.folders16) x.push_back({0x45, *n.folders16});
  if (h.unixMode) {
    std::string m;
    put16(m, unixMode(h));
    x.push_back({0x50, m});
    std::string ids;  // group first, then user
    put16(ids, ownerId(h.gid));
    put16(ids, ownerId(h.uid));
    x.push_back({0x51, ids});
  }
  return x;
}

// Appends the chain; returns the position of the CRC field.
size_t appendChain(std::string& s, const std::vector<ExtHeader>& x) {
  size_t crcPos = 0;
  for (const ExtHeader& e : x) {
    if (e.type == 0x00) crcPos = s.size() + 1;
    s += static_cast<char>(e.type);
    s += e.data;
    put16(s, 0);  // next size, set below
  }
  // Each header's trailing size field announces the next one.
  size_t pos = s.size();
  for (size_t i = x.size(); i-- > 0;) {
    size_t size = x[i].data.size() + 3;
    pos -= size;
    if (i > 0) set16(s, pos - 2, size);
  }
  return crcPos;
}

Result<std::string> writeLevel1or2(const NewHeader& h, const EncodedName& n, const std::string& method) {
  std::vector<ExtHeader> x = extHeaders(h, n);
  for (const ExtHeader& e : x)
    if (e.data.size() > kMaxExtData)
      return fail(ErrorCode::NameTooLong, h, "name longer than an extended header");
  const bool wide = h.wideSizes || h.packedSize > kMax32 || h.originalSize > kMax32;
  if (h.level == 1) {
    std::string t;
    put32(t, unixTime32(h.mtime));
    x.push_back({0x54, t});
  }
  if (wide) x.push_back({0x42, std::string(16, '\0')});

  std::string s;
  size_t extStart;
  uint64_t extTotal = 0;
  for (const ExtHeader& e : x) extTotal += e.data.size() + 3;
  if (h.level == 1) {
    // Base header with an empty name: the name lives in 0x01 (N = 0),
    // unless the replaced entry had it here.
    const std::string& base = n.fileInBase ? n.file : std::string();
    if (base.size() > 230)
      return fail(ErrorCode::NameTooLong, h, "name longer than a level-1 base header holds");
    uint64_t skip = h.packedSize + extTotal;
    if (!wide && skip > kMax32) return fail(ErrorCode::TooLarge, h, "sizes need the 64-bit header");
    s.assign(2, '\0');
    putCommon(s, method, skip, h.originalSize, unixToDosTime(h.mtime), 0x20);
    s += '\x01';
    s += static_cast<char>(base.size());  // N
    s += base;
    put16(s, h.crc);
    s += static_cast<char>(h.osId);
    put16(s, x.front().data.size() + 3);
    s[0] = static_cast<char>(s.size() - 2);
    s[1] = static_cast<char>(sum8(s, 2));
    extStart = s.size();
    if (wide) {
      std::string& w = x.back().data;
      w.clear();
      put64(w, skip);
      put64(w, h.originalSize);
    }
  } else {
    if (wide) {
      std::string& w = x.back().data;
      w.clear();
      put64(w, h.packedSize);
      put64(w, h.originalSize);
    }
    uint64_t total = 26 + extTotal;
    // A first byte of 0 would read as the end of the archive: make the CRC
    // header one byte longer instead of padding.
    if (total % 256 == 0) {
      x.front().data += '\0';
      ++total;
    }
    if (total > 0xFFFF) return fail(ErrorCode::NameTooLong, h, "header longer than 65535 bytes");
    put16(s, total);
    putCommon(s, method, h.packedSize, h.originalSize, unixTime32(h.mtime), 0x20);
    s += '\x02';
    put16(s, h.crc);
    s += static_cast<char>(h.osId);
    put16(s, x.front().data.size() + 3);
    extStart = s.size();
  }
  std::string chain;
  size_t crcPos = appendChain(chain, x) + extStart;
  s += chain;
  set16(s, crcPos, crc16(s.data(), s.size()));
  return s;
}

}  // namespace

Result<std::string> writeHeader(const NewHeader& h) {
  if (h.level < 0 || h.level > 2)
    return fail(ErrorCode::InvalidArgument, h, "header level must be 0, 1 or 2");
  std::string method = h.isDirectory || h.linkTarget ? "-lhd-" : h.method;
  if (method.size() != 5 || method[0] != '-' || method[4] != '-')
    return fail(ErrorCode::InvalidArgument, h, "bad method id " + method);
  NewHeader fixed = h;
  if (h.isDirectory || h.linkTarget) fixed.packedSize = fixed.originalSize = fixed.crc = 0;
  // A link is stored with the type in its mode, or it would read as a folder.
  if (h.linkTarget) {
    fixed.isDirectory = false;
    if (!fixed.unixMode) fixed.unixMode = 0777;
  }
  auto name = fixed.keptName ? keptFields(fixed) : encodeName(fixed);
  if (!name) return name.error();
  return fixed.level == 0 ? writeLevel0(fixed, *name, method) : writeLevel1or2(fixed, *name, method);
}

}  // namespace lzh
