// Member header layouts (offsets from the first header byte, little endian).
//
// Level 0                          Level 1
//  0 H (header length - 2)          0 H (base length - 2)
//  1 8-bit sum of bytes 2..H+1      1 8-bit sum of bytes 2..H+1
//  2 method "-lh5-"                 2 method
//  7 packed size (32)               7 skip size = data + extended headers
// 11 original size (32)            11 original size
// 15 DOS time, date                15 DOS time, date
// 19 attribute                     19 0x20
// 20 level 0                       20 level 1
// 21 N, 22 path (N bytes)          21 N, 22 name (N bytes)
// 22+N CRC, 24+N extension area    22+N CRC, 24+N OS id, H size of first ext
//
// Level 2                          Level 3
//  0 total header length T (16)     0 word size, always 4
//  2 method                         2 method
//  7 packed size (32)               7 packed size
// 11 original size                 11 original size
// 15 Unix mtime                    15 Unix mtime
// 19 0x20, 20 level 2              19 0x20, 20 level 3
// 21 CRC, 23 OS id                 21 CRC, 23 OS id
// 24 size of first ext (16)        24 total header length T (32)
// 26 extended headers [+ pad]      28 size of first ext (32), 32 ext headers
//
// An extended header is [type][data][size of the next one]; levels 1/2 use
// 16-bit sizes, level 3 32-bit ones. A size of 0 ends the chain.
#include "format/header_parser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "format/byte_cursor.h"
#include "format/crc16.h"
#include "format/dos_time.h"
#include "format/name_codec.h"
#include "format/stored_name.h"

namespace lzh {
namespace {

constexpr size_t kOffMethod = 2, kOffPacked = 7, kOffOriginal = 11, kOffTime = 15;
constexpr size_t kOffAttr = 19, kOffLevel = 20, kOffNameLen = 21;
constexpr size_t kOffL2Crc = 21, kOffL2Os = 23, kOffL2FirstExt = 24, kL2BaseSize = 26;
constexpr size_t kOffL3Total = 24, kOffL3FirstExt = 28, kL3BaseSize = 32;
constexpr int kMaxExtHeaders = 4096;

constexpr uint16_t kModeTypeMask = 0170000, kModeSymlink = 0120000, kModeDir = 0040000, kModeFile = 0100000;
constexpr uint8_t kOsOs9 = 'K';  // OS-9/68k

// OS-9 file attributes (0x50 and the level-0 area of OS-9/68k entries):
// bits 0-2 the owner's read, write, execute, bits 3-5 everyone's, bit 7 a
// directory. Everyone's rights go to the group and to others.
uint16_t os9Mode(uint16_t a) {
  uint16_t mode = (a & 0x80) ? kModeDir : kModeFile;
  if (a & 0x01) mode |= 0400;
  if (a & 0x02) mode |= 0200;
  if (a & 0x04) mode |= 0100;
  if (a & 0x08) mode |= 0044;
  if (a & 0x10) mode |= 0022;
  if (a & 0x20) mode |= 0011;
  return mode;
}

// The header's bytes, loaded from the file on demand and never past its end
// or kMaxHeaderSize. Bytes the caller holds already (a walk's window) are
// used where they are; only a header longer than them is copied and read.
class HeaderBytes {
 public:
  HeaderBytes(const ReadAtFn& read, uint64_t offset, uint64_t fileSize, std::string_view held)
      : read_(read), offset_(offset), avail_(fileSize > offset ? fileSize - offset : 0) {
    const size_t usable = static_cast<size_t>(std::min<uint64_t>({held.size(), avail_, kMaxHeaderSize}));
    data_ = reinterpret_cast<const uint8_t*>(held.data());
    size_ = usable;
  }

  // Makes n bytes available; false when the file or the cap ends first.
  bool need(uint64_t n) {
    if (n <= size_) return true;
    if (n > avail_ || n > kMaxHeaderSize) return false;
    if (data_ != buf_.data()) buf_.assign(data_, size_);
    // Read ahead a little: most headers then need a single read.
    uint64_t want = std::min<uint64_t>(std::max<uint64_t>(n, buf_.size() + 4096), avail_);
    want = std::min<uint64_t>(want, kMaxHeaderSize);
    size_t have = buf_.size();
    buf_.resize(want);
    while (have < want) {
      long r = read_(offset_ + have, buf_.data() + have, want - have);
      if (r <= 0) {
        buf_.resize(have);
        break;
      }
      have += static_cast<size_t>(r);
    }
    data_ = buf_.data();
    size_ = buf_.size();
    return n <= size_;
  }
  const uint8_t* data() const { return data_; }

 private:
  const ReadAtFn& read_;
  uint64_t offset_;
  uint64_t avail_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::basic_string<uint8_t> buf_;
};

struct Parsed {
  Entry& e;
  StoredName& names;
  NameReading reading;
  bool haveUnixTime = false, haveFiletime = false;
  int64_t unixTime = 0;
  int64_t ftSeconds = 0;
  uint32_t ftNanos = 0;
  bool have64 = false;
  uint64_t packed64 = 0, original64 = 0;
  bool haveHeaderCrc = false;
  size_t headerCrcPos = 0;
  uint16_t headerCrc = 0;
  bool haveAttr = false;
};

Error headerError(ErrorCode code, uint64_t offset, std::string detail) {
  Error e = makeError(code, std::move(detail));
  e.offset = offset;
  e.hasOffset = true;
  return e;
}

// One extended header's data; pos is its data's place in the header.
void applyExtHeader(Parsed& p, uint8_t type, std::string_view data, size_t pos, int level) {
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  switch (type) {
    case 0x00:
      if (n >= 2 && !p.haveHeaderCrc) {
        p.haveHeaderCrc = true;
        p.headerCrcPos = pos;
        p.headerCrc = loadLe16(d);
      }
      break;
    case 0x01:  // some writers end the name with a NUL
      p.names.name = std::string(data.substr(0, data.find('\0')));
      p.names.nameInBase = false;
      break;
    case 0x02:
      p.names.dir = std::string(data.substr(0, data.find('\0')));
      break;
    case 0x40:
      if (n >= 2) {
        p.e.dosAttributes = d[0];
        p.haveAttr = true;
      }
      break;
    case 0x41:
      // Creation, last write, last access: the middle one is the mtime.
      if (n >= 16 && loadLe64(d + 8) != 0) {
        p.haveFiletime = true;
        filetimeToUnix(loadLe64(d + 8), &p.ftSeconds, &p.ftNanos);
      }
      break;
    case 0x42:
      if (n >= 16) {
        p.have64 = true;
        p.packed64 = loadLe64(d);
        p.original64 = loadLe64(d + 8);
      }
      break;
    case 0x44:
      p.names.name16 = std::string(data);
      break;
    case 0x45:
      p.names.dir16 = std::string(data);
      break;
    case 0x3F:  // a comment; MorphOS LhA writes its own as 0x71
    case 0x71:
      p.e.comment = std::string(data.substr(0, data.find('\0')));
      break;
    case 0x46:
      if (n >= 4) p.names.codePage = p.e.codePage = loadLe32(d);
      break;
    case 0x50:
      if (n >= 2) p.e.unixMode = loadLe16(d);
      break;
    case 0x51:
      if (n >= 4) {
        p.e.gid = loadLe16(d);
        p.e.uid = loadLe16(d + 2);
      }
      break;
    case 0x52:
      p.e.groupName = std::string(data.substr(0, data.find('\0')));
      break;
    case 0x53:
      p.e.userName = std::string(data.substr(0, data.find('\0')));
      break;
    case 0x54:
      if (n >= 4) {
        p.haveUnixTime = true;
        p.unixTime = loadLe32(d);
      }
      break;
    case 0x7F:  // OS/2 level 3: attr, mode, gid, uid, ctime, atime (16-bit)
      if (n >= 8 && level == 3) {
        p.e.dosAttributes = d[0];
        p.haveAttr = true;
        if (loadLe16(d + 2) & kModeTypeMask) p.e.unixMode = loadLe16(d + 2);
        p.e.gid = loadLe16(d + 4);
        p.e.uid = loadLe16(d + 6);
      }
      break;
    case 0xFF:  // UNLHA32 level 3: mode, gid, uid (32-bit each), ctime, atime
      if (n >= 12 && level == 3) {
        uint32_t mode = loadLe32(d);
        if (mode & kModeTypeMask) p.e.unixMode = static_cast<uint16_t>(mode);
        p.e.gid = static_cast<uint16_t>(loadLe32(d + 4));
        p.e.uid = static_cast<uint16_t>(loadLe32(d + 8));
      }
      break;
    default:
      break;  // comments, time zone, OS-specific data: skipped by size
  }
}

// Walks the chain that starts at pos with first size `size`. width is the
// size field's width (2 or 4). limit is the header end for levels 2/3; at
// level 1 (limit 0) the chain is loaded as it goes. Returns the end of the
// chain, or an error.
Result<uint64_t> walkExtHeaders(Parsed& p, HeaderBytes& hb, uint64_t pos, uint64_t size, int width,
                                uint64_t limit, uint64_t offset, int level) {
  int count = 0;
  while (size != 0) {
    if (size < static_cast<uint64_t>(width) + 1)
      return headerError(ErrorCode::BadHeader, offset + pos, "extended header too short");
    if (++count > kMaxExtHeaders)
      return headerError(ErrorCode::BadHeader, offset + pos, "too many extended headers");
    if (limit != 0) {
      if (pos > limit || size > limit - pos)
        return headerError(ErrorCode::BadHeader, offset + pos, "extended header runs past the header");
    } else if (!hb.need(pos + size)) {
      if (pos + size > kMaxHeaderSize)
        return headerError(ErrorCode::BadHeader, offset + pos, "header too long");
      return headerError(ErrorCode::TruncatedHeader, offset + pos, {});
    }
    ByteCursor c(hb.data() + pos, static_cast<size_t>(size));
    uint8_t type = c.u8();
    std::string_view data = c.bytes(static_cast<size_t>(size) - 1 - static_cast<size_t>(width));
    uint64_t next = c.uN(width);
    applyExtHeader(p, type, data, static_cast<size_t>(pos) + 1, level);
    pos += size;
    size = next;
  }
  return pos;
}

uint8_t sum8(const uint8_t* p, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return static_cast<uint8_t>(s);
}

uint16_t headerCrcOf(const uint8_t* p, size_t n, size_t crcPos) {
  uint16_t crc = crc16Update(0, p, crcPos);
  const uint8_t zero[2] = {0, 0};
  crc = crc16Update(crc, zero, 2);
  return crc16Update(crc, p + crcPos + 2, n - crcPos - 2);
}

Status recordProblem(Parsed& p, bool strict, ErrorCode code, uint64_t offset, std::string detail) {
  if (strict) return headerError(code, offset, std::move(detail));
  if (p.e.headerError == ErrorCode::Ok) {
    p.e.headerError = code;
    p.e.headerErrorDetail = std::move(detail);
  }
  return {};
}

// ASCII with the 0xFF between folders: a name that no code page reads
// otherwise.
bool isAsciiPath(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80 && c != '\xFF') return false;
  return true;
}

void finishEntry(Parsed& p) {
  Entry& e = p.e;
  if (p.have64) {
    // At level 1 the 64-bit value is the skip size, already applied.
    if (e.headerLevel != 1) e.packedSize = p.packed64;
    e.originalSize = p.original64;
  }
  if (p.haveUnixTime) e.mtime = p.unixTime;
  if (p.haveFiletime) {
    e.mtime = p.ftSeconds;
    e.mtimeNanos = p.ftNanos;
  }
  if (p.haveUnixTime || p.haveFiletime) e.hasTime = true;
  // OS-9/68k keeps its own attributes in 0x50.
  if (e.osId == kOsOs9 && e.unixMode) e.unixMode = os9Mode(*e.unixMode);

  e.rawName.assign(p.names.dir).append(p.names.name);
  p.names.level = e.headerLevel;
  if (p.names.codePage != 0) {
    // The header says which code page its names are in.
  } else if (p.reading.forced) {
    p.names.codePage = p.reading.codePage;
  } else if (isAsciiPath(e.rawName)) {
    // ASCII reads the same in every code page these names are read in.
    p.names.codePage = codePageOf({}, p.reading.codePage);
  } else {
    std::string bytes = e.rawName;
    for (char& c : bytes)
      if (c == '\xFF') c = '/';
    p.names.codePage = codePageOf(bytes, p.reading.codePage);
  }
  if (!e.comment.empty() && !p.reading.undecoded) {
    uint32_t cp = p.names.codePage ? p.names.codePage : guessCodePage(e.comment);
    e.comment = decodeName(e.comment, cp);
  }
  // Into the entry's own string: a walk that parses into one entry again
  // and again then allocates nothing for most names.
  std::string& path = e.name;
  bool endsWithSeparator = false;
  if (p.reading.undecoded)
    path.assign(e.rawName);
  else
    endsWithSeparator = decodeStoredName(p.names, path);
  bool symlink = e.unixMode && (*e.unixMode & kModeTypeMask) == kModeSymlink;
  if (symlink && e.method == "-lhd-") {
    size_t bar = path.find('|');
    e.isSymlink = true;
    if (bar != std::string::npos) {
      e.linkTarget = path.substr(bar + 1);
      path.resize(bar);
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
  }
  if (!e.isSymlink) {
    bool emptyStore = e.method == "-lh0-" && e.packedSize == 0 && e.originalSize == 0;
    e.isDirectory = e.method == "-lhd-" || (emptyStore && endsWithSeparator) ||
                    (e.unixMode && (*e.unixMode & kModeTypeMask) == kModeDir && e.method == "-lhd-");
  }
  if (e.isDirectory && !p.haveAttr && e.headerLevel != 0) e.dosAttributes = 0x10;
}

// Levels 0 and 1 share the base header up to the name: H, sum, method,
// a 32-bit size, original size, DOS time, attribute, level, N and the name.
struct OldBase {
  uint64_t size = 0;    // H + 2
  uint32_t packed = 0;  // packed size at level 0, skip size at level 1
  uint8_t attr = 0;
  std::string_view name;        // into the header bytes; valid until the next need()
  ByteCursor rest{nullptr, 0};  // the base header after the name
};

Result<OldBase> readOldBase(Parsed& p, HeaderBytes& hb, uint64_t offset, bool strict) {
  const uint8_t* b = hb.data();
  OldBase base;
  base.size = static_cast<uint64_t>(b[0]) + 2;
  uint64_t n = b[kOffNameLen];
  uint64_t minBase = p.e.headerLevel == 0 ? 22 + n : 27 + n;
  if (base.size < minBase) return headerError(ErrorCode::BadHeader, offset, "header length too small");
  if (!hb.need(base.size)) return headerError(ErrorCode::TruncatedHeader, offset, {});
  b = hb.data();
  ByteCursor c(b, static_cast<size_t>(base.size));
  c.skip(kOffPacked);
  base.packed = c.u32();
  p.e.originalSize = c.u32();
  const uint32_t dosTime = c.u32();
  p.e.mtime = dosTimeToUnix(dosTime);
  p.e.hasTime = dosTime != 0;
  base.attr = c.u8();
  c.skip(2);  // level, N
  base.name = c.bytes(static_cast<size_t>(n));
  if (sum8(b + 2, static_cast<size_t>(base.size - 2)) != b[1]) {
    if (Status s = recordProblem(p, strict, ErrorCode::HeaderChecksum, offset, "level 0/1 sum"); !s)
      return s.error();
  }
  base.rest = c;
  return base;
}

// Each parseLevelN fills p from the header at offset and returns the
// header's length.
Result<uint64_t> parseLevel0(Parsed& p, HeaderBytes& hb, uint64_t offset, bool strict) {
  auto base = readOldBase(p, hb, offset, strict);
  if (!base) return base.error();
  Entry& e = p.e;
  ByteCursor& c = base->rest;
  e.dosAttributes = base->attr;
  e.packedSize = base->packed;
  // The path may carry a comment after a NUL (MorphOS LhA).
  p.names.name = std::string(base->name.substr(0, base->name.find('\0')));
  if (p.names.name.size() < base->name.size())
    e.comment = std::string(base->name.substr(p.names.name.size() + 1));
  // Very old writers left the CRC out (H = 20 + N). Only a header whose sum
  // holds is taken for one of them: in a damaged header the missing CRC
  // stays 0 and fails the data check.
  if (c.has(2)) {
    e.crc = c.u16();
  } else if (e.headerError == ErrorCode::Ok) {
    e.hasCrc = false;
  }
  // Unix extension area ('U'), or OS-9/68k's ('K', the time twice): the
  // mtime, then mode (OS-9 attributes for 'K'), UID, GID at its end.
  const uint8_t areaOs = c.remaining() >= 12 ? hb.data()[c.pos()] : 0;
  if (areaOs == 'U' || areaOs == kOsOs9) {
    std::string_view area = c.bytes(c.remaining());
    const auto* a = reinterpret_cast<const uint8_t*>(area.data());
    p.haveUnixTime = true;
    p.unixTime = loadLe32(a + 2);
    size_t end = area.size();
    e.unixMode = loadLe16(a + end - 6);
    e.uid = loadLe16(a + end - 4);
    e.gid = loadLe16(a + end - 2);
    e.osId = areaOs;
  }
  return base->size;
}

Result<uint64_t> parseLevel1(Parsed& p, HeaderBytes& hb, uint64_t offset, bool strict) {
  auto base = readOldBase(p, hb, offset, strict);
  if (!base) return base.error();
  Entry& e = p.e;
  ByteCursor& c = base->rest;
  // The base name may carry a comment after a NUL (MorphOS).
  p.names.name = std::string(base->name.substr(0, base->name.find('\0')));
  p.names.nameInBase = true;
  if (p.names.name.size() < base->name.size())
    e.comment = std::string(base->name.substr(p.names.name.size() + 1));
  e.crc = c.u16();
  e.osId = c.u8();
  uint64_t firstExt = loadLe16(hb.data() + base->size - 2);
  auto end = walkExtHeaders(p, hb, base->size, firstExt, 2, 0, offset, 1);
  if (!end) return end.error();
  uint64_t skip = p.have64 ? p.packed64 : base->packed;
  uint64_t extTotal = *end - base->size;
  if (skip < extTotal)
    return headerError(ErrorCode::BadHeader, offset, "skip size smaller than extended headers");
  e.packedSize = skip - extTotal;
  return *end;
}

// Levels 2 and 3 once their total length and first extended header size are
// read: the fixed fields, then the chain inside the total length.
Result<uint64_t> readNewLevel(Parsed& p, HeaderBytes& hb, uint64_t offset, size_t baseSize, int width,
                              uint64_t total, uint64_t firstExt) {
  if (total < baseSize) return headerError(ErrorCode::BadHeader, offset, "header length too small");
  if (total > kMaxHeaderSize) return headerError(ErrorCode::BadHeader, offset, "header too long");
  if (!hb.need(total)) return headerError(ErrorCode::TruncatedHeader, offset, {});
  const uint8_t* b = hb.data();
  Entry& e = p.e;
  e.packedSize = loadLe32(b + kOffPacked);
  e.originalSize = loadLe32(b + kOffOriginal);
  e.mtime = loadLe32(b + kOffTime);
  e.crc = loadLe16(b + kOffL2Crc);
  e.osId = b[kOffL2Os];
  // LHa for OS-9/68k counts a level-2 header two bytes short (as levels 0
  // and 1 count H) and writes no header CRC: its chain ends exactly two
  // bytes past the stated length, where its data starts.
  const bool os9 = e.headerLevel == 2 && e.osId == kOsOs9 && hb.need(total + 2);
  auto end = walkExtHeaders(p, hb, baseSize, firstExt, width, os9 ? total + 2 : total, offset, e.headerLevel);
  if (!end) return end.error();
  if (*end <= total) return total;
  if (*end == total + 2 && !p.haveHeaderCrc) return total + 2;
  return headerError(ErrorCode::BadHeader, offset + total, "extended header runs past the header");
}

Result<uint64_t> parseLevel2(Parsed& p, HeaderBytes& hb, uint64_t offset) {
  if (!hb.need(kL2BaseSize)) return headerError(ErrorCode::TruncatedHeader, offset, {});
  const uint8_t* b = hb.data();
  return readNewLevel(p, hb, offset, kL2BaseSize, 2, loadLe16(b), loadLe16(b + kOffL2FirstExt));
}

Result<uint64_t> parseLevel3(Parsed& p, HeaderBytes& hb, uint64_t offset) {
  if (!hb.need(kL3BaseSize)) return headerError(ErrorCode::TruncatedHeader, offset, {});
  const uint8_t* b = hb.data();
  if (loadLe16(b) != 4) return headerError(ErrorCode::BadHeader, offset, "level 3 word size not 4");
  return readNewLevel(p, hb, offset, kL3BaseSize, 4, loadLe32(b + kOffL3Total), loadLe32(b + kOffL3FirstExt));
}

}  // namespace

bool looksLikeMethod(const uint8_t* p) {
  if (p[0] != '-' || p[4] != '-') return false;
  if (p[1] == 'l' && p[2] == 'h') return p[3] != 's';
  if (p[1] == 'l' && p[2] == 'z') return p[3] == 's' || p[3] == '4' || p[3] == '5';
  if (p[1] == 'p' && p[2] == 'm') return p[3] != 's';
  return false;
}

Status parseHeaderInto(const ReadAtFn& read, uint64_t offset, uint64_t fileSize, bool strict, NameReading names,
                       Entry& into, std::string_view held, StoredName* storedName) {
  // Assigned from an empty entry, the strings keep their memory: parsed
  // into again, they need none for a name no longer than the last.
  static const Entry kEmpty;
  into = kEmpty;

  HeaderBytes hb(read, offset, fileSize, held);
  if (!hb.need(kOffNameLen + 1)) return headerError(ErrorCode::TruncatedHeader, offset, {});
  const uint8_t* b = hb.data();
  if (!looksLikeMethod(b + kOffMethod)) return headerError(ErrorCode::BadHeader, offset, "no method id");

  StoredName fields;
  Parsed p{into, fields, names};
  Entry& e = p.e;
  e.headerOffset = offset;
  e.method.assign(reinterpret_cast<const char*>(b + kOffMethod), 5);
  e.headerLevel = b[kOffLevel];

  Result<uint64_t> size = [&]() -> Result<uint64_t> {
    switch (e.headerLevel) {
      case 0:
        return parseLevel0(p, hb, offset, strict);
      case 1:
        return parseLevel1(p, hb, offset, strict);
      case 2:
        return parseLevel2(p, hb, offset);
      case 3:
        return parseLevel3(p, hb, offset);
      default:
        return headerError(ErrorCode::BadHeader, offset,
                           "unknown header level " + std::to_string(e.headerLevel));
    }
  }();
  if (!size) return size.error();
  uint64_t headerSize = *size;

  // A probe for a header behind a stub trusts only what a CRC vouches for.
  if (strict && e.headerLevel >= 2 && !p.haveHeaderCrc)
    return headerError(ErrorCode::BadHeader, offset, "no header CRC");
  if (p.haveHeaderCrc &&
      headerCrcOf(hb.data(), static_cast<size_t>(headerSize), p.headerCrcPos) != p.headerCrc) {
    if (Status s = recordProblem(p, strict, ErrorCode::HeaderCrc, offset, {}); !s) return s.error();
  }
  e.headerSize = headerSize;
  e.dataOffset = offset + headerSize;
  if (storedName) {
    *storedName = p.names;
    storedName->level = e.headerLevel;
  }
  finishEntry(p);
  return {};
}

Result<Entry> parseHeader(const ReadAtFn& read, uint64_t offset, uint64_t fileSize, bool strict,
                          NameReading names, StoredName* storedName) {
  Entry e;
  if (Status s = parseHeaderInto(read, offset, fileSize, strict, names, e, {}, storedName); !s) return s.error();
  return e;
}

Result<Entry> parseHeaderBytes(std::string_view bytes, bool strict) {
  ReadAtFn read = [bytes](uint64_t off, void* buf, size_t n) -> long {
    if (off >= bytes.size()) return 0;
    size_t k = std::min<uint64_t>(n, bytes.size() - off);
    std::memcpy(buf, bytes.data() + off, k);
    return static_cast<long>(k);
  };
  return parseHeader(read, 0, bytes.size(), strict);
}

}  // namespace lzh
