#include "format/header_parser.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/lzh/header_builder.h"

namespace {

using hb::Ext;
using hb::Member;

int64_t localTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

// The worked example of the format notes: ABABABABAB at -lh5-, both levels.
TEST(HeaderParser, ReferenceHeadersOfLevels0And2) {
  std::string l0 =
      bytes({0x1C, 0x30, 0x2D, 0x6C, 0x68, 0x35, 0x2D, 0x0B, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,
             0x83, 0x18, 0x22, 0x58, 0x20, 0x00, 0x06, 0x41, 0x42, 0x2E, 0x54, 0x58, 0x54, 0xAF, 0x1D});
  auto e = lzh::parseHeaderBytes(l0, true);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->name, "AB.TXT");
  EXPECT_EQ(e->method, "-lh5-");
  EXPECT_EQ(e->packedSize, 11u);
  EXPECT_EQ(e->originalSize, 10u);
  EXPECT_EQ(e->crc, 0x1DAF);
  EXPECT_EQ(e->mtime, localTime(2024, 1, 2, 3, 4, 6));
  EXPECT_EQ(e->headerSize, 30u);
  EXPECT_EQ(e->headerError, lzh::ErrorCode::Ok);

  std::string l2 = bytes({0x28, 0x00, 0x2D, 0x6C, 0x68, 0x35, 0x2D, 0x0B, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
                          0x00, 0x26, 0x7D, 0x93, 0x65, 0x20, 0x02, 0xAF, 0x1D, 0x4D, 0x05, 0x00, 0x00, 0xB4,
                          0x48, 0x09, 0x00, 0x01, 0x61, 0x62, 0x2E, 0x74, 0x78, 0x74, 0x00, 0x00});
  e = lzh::parseHeaderBytes(l2, true);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->name, "ab.txt");
  EXPECT_EQ(e->mtime, 1704164646);
  EXPECT_EQ(e->osId, 'M');
  EXPECT_EQ(e->headerLevel, 2);
  EXPECT_EQ(e->dataOffset, 40u);
  EXPECT_EQ(e->headerError, lzh::ErrorCode::Ok);
}

struct Case {
  const char* what;
  Member m;
  std::string name;
  bool dir = false;
  std::string link = {};
};

Member lvl(int level, std::string name, std::vector<Ext> exts = {}) {
  Member m;
  m.level = level;
  m.data = "hello";
  if (level <= 1)
    m.name = std::move(name);
  else
    exts.insert(exts.begin(), Ext{0x01, name});
  m.exts = std::move(exts);
  return m;
}

Member withMethod(Member m, std::string method) {
  m.method = std::move(method);
  m.data.clear();
  return m;
}

// ソフト\表.txt in CP932: the second bytes of ソ and 表 are 0x5C.
const std::string kSjisDir = "\x83\x5C\x83\x74\x83\x67";
const std::string kSjisFile = "\x95\x5C.txt";
const std::string kUtf8Dir = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88";
const std::string kUtf8File = "\xE8\xA1\xA8.txt";

TEST(HeaderParser, NamesFoldersAndLinksAtEveryLevel) {
  const std::string utf16Name = bytes({0xE5, 0x65, 0x2C, 0x67, '.', 0, 't', 0, 'x', 0, 't', 0});  // 日本.txt
  const std::vector<Case> cases = {
      {"level 0 plain", lvl(0, "a.txt"), "a.txt"},
      {"level 0 backslash path", lvl(0, "dir\\sub\\a.txt"), "dir/sub/a.txt"},
      {"level 0 unix separators", lvl(0, "dir/sub/a.txt"), "dir/sub/a.txt"},
      {"level 0 0xFF separators",
       lvl(0,
           "dir\xFF"
           "a.txt"),
       "dir/a.txt"},
      {"level 0 Shift_JIS with 0x5C trail", lvl(0, kSjisDir + "\\" + kSjisFile), kUtf8Dir + "/" + kUtf8File},
      {"level 0 UTF-8 without marker", lvl(0, kUtf8Dir + "\\" + kUtf8File), kUtf8Dir + "/" + kUtf8File},
      {"level 0 directory", withMethod(lvl(0, "dir\\sub\\"), "-lhd-"), "dir/sub", true},
      {"level 0 Amiga stored directory", withMethod(lvl(0, "dir\\"), "-lh0-"), "dir", true},
      {"level 0 path from the root", lvl(0, "\\tmp\\a.txt"), "tmp/a.txt"},
      {"level 0 doubled separator", lvl(0, "a\\\\b.txt"), "a/b.txt"},
      {"level 0 Unix path from the root", lvl(0, "/tmp/a.txt"), "tmp/a.txt"},
      {"level 1 base name", lvl(1, "a.txt"), "a.txt"},
      {"level 1 path in the base name", lvl(1, "SUBDIR\\SUBDIR2\\HELLO.TXT"), "SUBDIR/SUBDIR2/HELLO.TXT"},
      {"level 1 path from the root in the base name", lvl(1, "\\DIR\\A.TXT"), "DIR/A.TXT"},
      {"level 1 Shift_JIS with 0x5C trails in the base name", lvl(1, kSjisDir + "\\" + kSjisFile),
       kUtf8Dir + "/" + kUtf8File},
      {"level 1 Shift_JIS 0x5C trail alone", lvl(1, kSjisDir), kUtf8Dir},
      {"level 1 name with a comment after NUL", lvl(1, std::string("a.txt\0note", 10)), "a.txt"},
      {"level 1 folder + base name", lvl(1, "a.txt", {{0x02, hb::dirField({"d1", "d2"})}}), "d1/d2/a.txt"},
      {"level 1 long name in 0x01", lvl(1, "", {{0x01, "long.txt"}}), "long.txt"},
      {"level 1 Shift_JIS", lvl(1, kSjisFile, {{0x02, hb::dirField({kSjisDir})}}),
       kUtf8Dir + "/" + kUtf8File},
      {"level 2 name", lvl(2, "a.txt"), "a.txt"},
      {"level 2 folders", lvl(2, "a.txt", {{0x02, hb::dirField({"x", "y"})}}), "x/y/a.txt"},
      {"level 2 folder without trailing 0xFF", lvl(2, "a.txt", {{0x02, "x"}}), "x/a.txt"},
      {"level 2 folders from the root", lvl(2, "a.txt", {{0x02, "\xFFsubdir\xFFsubdir2\xFF"}}),
       "subdir/subdir2/a.txt"},
      {"level 2 folder starting with /", lvl(2, "a.txt", {{0x02, "/x\xFF"}}), "x/a.txt"},
      {"level 2 slash inside 0x01", lvl(2, "a/b"), "a%2Fb"},
      {"level 2 name that looks like that", lvl(2, "a%2Fb"), "a%252Fb"},
      {"level 2 name ending in NUL", lvl(2, std::string("a.txt\0", 6)), "a.txt"},
      {"level 2 backslash inside 0x01", lvl(2, "a\\b.txt"), "a\\b.txt"},
      {"level 2 folder that looks like an escape", lvl(2, "a.txt", {{0x02, "100%2F\xFF"}}), "100%252F/a.txt"},
      {"level 2 ASCII folder, Shift_JIS name", lvl(2, kSjisFile, {{0x02, hb::dirField({"ascii"})}}),
       "ascii/" + kUtf8File},
      {"level 2 Shift_JIS code page 932",
       lvl(2, kSjisFile, {{0x02, hb::dirField({kSjisDir})}, {0x46, hb::u32s(932)}}),
       kUtf8Dir + "/" + kUtf8File},
      {"level 2 Shift_JIS without marker", lvl(2, kSjisFile, {{0x02, hb::dirField({kSjisDir})}}),
       kUtf8Dir + "/" + kUtf8File},
      {"level 2 UTF-8 code page 65001", lvl(2, kUtf8File, {{0x46, hb::u32s(65001)}}), kUtf8File},
      {"level 2 code page 1252", lvl(2, "caf\xE9", {{0x46, hb::u32s(1252)}}), "caf\xC3\xA9"},
      {"level 2 UTF-16 name wins", lvl(2, "x.txt", {{0x44, utf16Name}}), "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"level 2 UTF-16 folder", lvl(2, "x.txt", {{0x44, utf16Name}, {0x45, bytes({'d', 0, 0xFF, 0xFF})}}),
       "d/\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"level 2 directory", withMethod(lvl(2, "", {{0x02, hb::dirField({"a", "b"})}}), "-lhd-"), "a/b", true},
      {"level 2 symlink", withMethod(lvl(2, "l|target", {{0x50, hb::u16s(0120777)}}), "-lhd-"), "l", false,
       "target"},
      {"level 2 symlink, target split into 0x02",
       withMethod(lvl(2, "x", {{0x02, hb::dirField({"dir", "l|.."})}, {0x50, hb::u16s(0120777)}}), "-lhd-"),
       "dir/l", false, "../x"},
      {"level 3 name and folder", lvl(3, "a.txt", {{0x02, hb::dirField({"d"})}}), "d/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = lzh::parseHeaderBytes(hb::build(c.m), true);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->isDirectory, c.dir);
    EXPECT_EQ(e->isSymlink, !c.link.empty());
    EXPECT_EQ(e->linkTarget, c.link);
    EXPECT_EQ(e->headerLevel, c.m.level);
  }
}

TEST(HeaderParser, RawNameBytesAreKept) {
  auto e = lzh::parseHeaderBytes(hb::build(lvl(2, kSjisFile, {{0x02, hb::dirField({kSjisDir})}})));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->rawName, kSjisDir + "\xFF" + kSjisFile);
}

TEST(HeaderParser, ExtendedHeadersFillTheEntry) {
  // FILETIME of 2021-01-01 00:00:00.1234567 UTC.
  const uint64_t ft = (1609459200ull * 10000000ull) + 1234567ull + 116444736000000000ull;
  Member m = lvl(2, "a.txt",
                 {{0x40, hb::u16s(0x21)},
                  {0x41, hb::u64s(1) + hb::u64s(ft) + hb::u64s(2)},
                  {0x50, hb::u16s(0100754)},
                  {0x51, hb::u16s(100) + hb::u16s(200)},
                  {0x3F, "a comment"},
                  {0x7D, "unknown kinds are skipped by size"}});
  m.time = 1000;
  auto e = lzh::parseHeaderBytes(hb::build(m), true);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->dosAttributes, 0x21);
  EXPECT_EQ(e->mtime, 1609459200);
  EXPECT_EQ(e->mtimeNanos, 123456700u);
  EXPECT_EQ(*e->unixMode, 0100754);
  EXPECT_EQ(*e->gid, 100);
  EXPECT_EQ(*e->uid, 200);
}

TEST(HeaderParser, CommentsAreKeptApartFromTheName) {
  const std::string note = "This is a comment on the file.";
  struct {
    const char* what;
    Member m;
  } cases[] = {
      {"level 0 name, NUL, comment", lvl(0, "metadata.txt" + std::string(1, '\0') + note)},
      {"level 1 name, NUL, comment", lvl(1, "metadata.txt" + std::string(1, '\0') + note)},
      {"0x3F", lvl(2, "metadata.txt", {{0x3F, note}})},
      {"MorphOS 0x71", lvl(2, "metadata.txt", {{0x71, note}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = lzh::parseHeaderBytes(hb::build(c.m), true);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->name, "metadata.txt");
    EXPECT_EQ(e->comment, note);
  }
  auto plain = lzh::parseHeaderBytes(hb::build(lvl(0, "plain.txt")), true);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->comment, "");
}

// LHa for OS-9/68k: level 2 with a total length two bytes short and no
// header CRC; OS-9 attributes in 0x50 and in a level-0 area that holds the
// time twice.
TEST(HeaderParser, Os9HeadersOfBothLevels) {
  auto os9Level2 = [](uint8_t os, int shortBy, bool crc) {
    Member m = lvl(2, "gpl-2", {{0x50, hb::u16s(0x27)}, {0x51, hb::u32s(0)}});
    m.os = os;
    m.headerCrc = crc;
    std::string b = hb::build(m);
    const size_t total = static_cast<uint8_t>(b[0]) | static_cast<size_t>(static_cast<uint8_t>(b[1])) << 8;
    b[0] = static_cast<char>((total - shortBy) & 0xFF);
    b[1] = static_cast<char>((total - shortBy) >> 8);
    return std::make_pair(b, total);
  };
  // (Parsed as the walk does: a stub scan wants a header CRC at level 2.)
  auto [bytes2, total] = os9Level2('K', 2, false);
  auto e = lzh::parseHeaderBytes(bytes2);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->name, "gpl-2");
  EXPECT_EQ(e->dataOffset, total);
  EXPECT_EQ(e->osId, 'K');
  ASSERT_TRUE(e->unixMode);
  EXPECT_EQ(*e->unixMode, 0100711);  // owner read, write, execute; everyone execute
  // Only that maker's exact form: not from another OS, not one byte off,
  // not with a header CRC that would have counted the whole header.
  EXPECT_FALSE(lzh::parseHeaderBytes(os9Level2('U', 2, false).first));
  EXPECT_FALSE(lzh::parseHeaderBytes(os9Level2('K', 1, false).first));
  EXPECT_FALSE(lzh::parseHeaderBytes(os9Level2('K', 2, true).first));

  Member l0 = lvl(0, "gpl-2");
  l0.time = 0x3C210000;  // 2010-01-01 00:00 in the maker's zone
  l0.level0Area = std::string("K\0", 2) + hb::u32s(1262325600) + hb::u32s(1262325600) + hb::u16s(0xBF) +
                  hb::u16s(3) + hb::u16s(4);
  e = lzh::parseHeaderBytes(hb::build(l0), true);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->mtime, 1262325600);
  EXPECT_EQ(e->osId, 'K');
  EXPECT_EQ(*e->unixMode, 040777);
  EXPECT_EQ(*e->uid, 3);
  EXPECT_EQ(*e->gid, 4);
}

TEST(HeaderParser, TimePriorities) {
  // Level 1: 0x54 beats the DOS time; level 0: the 'U' area does too.
  Member l1 = lvl(1, "a", {{0x54, hb::u32s(1234567890)}});
  l1.time = 0x58221883;
  auto e = lzh::parseHeaderBytes(hb::build(l1), true);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->mtime, 1234567890);

  Member l0 = lvl(0, "a");
  l0.time = 0x58221883;
  l0.level0Area =
      std::string("U\0", 2) + hb::u32s(1234567890) + hb::u16s(0100640) + hb::u16s(7) + hb::u16s(8);
  e = lzh::parseHeaderBytes(hb::build(l0), true);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->mtime, 1234567890);
  EXPECT_EQ(*e->unixMode, 0100640);
  EXPECT_EQ(*e->uid, 7);
  EXPECT_EQ(*e->gid, 8);
}

TEST(HeaderParser, SizesAndDataPlacement) {
  // Level 1: data length = skip size - extended headers.
  Member l1 = lvl(1, "a", {{0x40, hb::u16s(0x20)}});
  auto e = lzh::parseHeaderBytes(hb::build(l1), true);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->packedSize, 5u);
  EXPECT_EQ(e->dataOffset + 5, hb::build(l1).size());

  // 0x42 carries 64-bit sizes at levels 2 and 3, and the skip size at level 1.
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    Member m = lvl(level, "big",
                   {{0x42, hb::u64s(level == 1 ? 0x100000000ull + 5 + 3 + 19 + 8 : 0x100000005ull) +
                               hb::u64s(0x200000000ull)}});
    if (level == 1) m.exts.push_back({0x01, "big"});
    auto big = lzh::parseHeaderBytes(hb::build(m), true);
    ASSERT_TRUE(big) << big.error().message();
    EXPECT_EQ(big->packedSize, 0x100000005ull);
    EXPECT_EQ(big->originalSize, 0x200000000ull);
  }
}

TEST(HeaderParser, Level2PaddingAndLongCrcHeader) {
  // Both ways of avoiding a first byte of 0 are read: a padding byte and a
  // 0x00 header one byte longer; and a 0x00 header that comes last.
  Member padded = lvl(2, std::string(256 - 26 - 5 - 3, 'n'));
  padded.pad = true;
  std::string bytesPadded = hb::build(padded);
  ASSERT_EQ(bytesPadded.size() - 5, 257u);
  auto e = lzh::parseHeaderBytes(bytesPadded, true);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->dataOffset, 257u);

  Member longer = lvl(2, "a.txt");
  longer.headerCrc = false;
  longer.exts.insert(longer.exts.begin(), Ext{0x00, std::string(3, '\0')});
  std::string raw = hb::build(longer);
  ASSERT_EQ(raw[24], 6);  // the 0x00 header: type, CRC, one info byte, size
  e = lzh::parseHeaderBytes(raw, true);
  ASSERT_TRUE(e) << e.error().message();

  Member last = lvl(2, "a.txt", {{0x50, hb::u16s(0100644)}});
  last.crcLast = true;
  e = lzh::parseHeaderBytes(hb::build(last), true);
  ASSERT_TRUE(e) << e.error().message();
}

struct BadCase {
  const char* what;
  std::string bytes;
  lzh::ErrorCode code;
};

TEST(HeaderParser, BrokenHeadersGiveCleanErrors) {
  std::string l2 = hb::build(lvl(2, "a.txt"));
  std::string shortExt = l2;
  shortExt[24] = 2;  // first extended header claims 2 bytes
  std::string pastEnd = l2;
  pastEnd[24] = static_cast<char>(0xF0);  // runs past T
  std::string tinyT = l2;
  tinyT[0] = 20;
  tinyT[1] = 0;
  std::string l3 = hb::build(lvl(3, "a.txt"));
  std::string badWord = l3;
  badWord[0] = 2;
  std::string hugeT = l3;
  hugeT.replace(24, 4, hb::u32s(0x7FFFFFFF));
  std::string level5 = l2;
  level5[20] = 5;
  std::string l1 = hb::build(lvl(1, "a.txt", {{0x40, hb::u16s(0x20)}}));
  std::string skipSmall = l1;
  skipSmall.replace(7, 4, hb::u32s(2));  // smaller than the extended headers
  unsigned sum = 0;
  for (size_t i = 2; i < static_cast<size_t>(skipSmall[0]) + 2; ++i)
    sum += static_cast<unsigned char>(skipSmall[i]);
  skipSmall[1] = static_cast<char>(sum);
  std::string l0 = hb::build(lvl(0, "a.txt"));
  std::string nameTooLong = l0;
  nameTooLong[21] = 100;

  const std::vector<BadCase> cases = {
      {"extended header size below 3", shortExt, lzh::ErrorCode::BadHeader},
      {"extended header past T", pastEnd, lzh::ErrorCode::BadHeader},
      {"T below the base header", tinyT, lzh::ErrorCode::BadHeader},
      {"level 3 word size", badWord, lzh::ErrorCode::BadHeader},
      {"level 3 T beyond the cap", hugeT, lzh::ErrorCode::BadHeader},
      {"unknown level", level5, lzh::ErrorCode::BadHeader},
      {"skip size below the extended headers", skipSmall, lzh::ErrorCode::BadHeader},
      {"name longer than the header", nameTooLong, lzh::ErrorCode::BadHeader},
      {"not a header", "this is not an archive at all....", lzh::ErrorCode::BadHeader},
      {"cut inside the base header", l2.substr(0, 15), lzh::ErrorCode::TruncatedHeader},
      {"cut inside the extended headers", l2.substr(0, 30), lzh::ErrorCode::TruncatedHeader},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = lzh::parseHeaderBytes(c.bytes);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().code, c.code) << e.error().message();
    EXPECT_TRUE(e.error().hasOffset);
  }
}

TEST(HeaderParser, ChecksumAndCrcProblemsAreRecordedOrRefused) {
  Member l0 = lvl(0, "a.txt");
  l0.sumDelta = 1;
  Member l1 = lvl(1, "a.txt");
  l1.sumDelta = 1;
  Member l1crc = lvl(1, "a.txt", {{0x40, hb::u16s(0x20)}});
  l1crc.crcDelta = 1;
  Member l2 = lvl(2, "a.txt");
  l2.crcDelta = 1;
  Member l3 = lvl(3, "a.txt");
  l3.crcDelta = 1;
  struct {
    Member m;
    lzh::ErrorCode code;
  } cases[] = {{l0, lzh::ErrorCode::HeaderChecksum},
               {l1, lzh::ErrorCode::HeaderChecksum},
               {l1crc, lzh::ErrorCode::HeaderCrc},
               {l2, lzh::ErrorCode::HeaderCrc},
               {l3, lzh::ErrorCode::HeaderCrc}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m.level);
    std::string raw = hb::build(c.m);
    auto lenient = lzh::parseHeaderBytes(raw, false);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->headerError, c.code);
    EXPECT_EQ(lenient->name, "a.txt");
    auto strict = lzh::parseHeaderBytes(raw, true);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().code, c.code);
  }
}

TEST(HeaderParser, LongExtendedHeaderChainsAreBounded) {
  // 5000 tiny extended headers: more than any writer makes.
  std::vector<Ext> many(5000, Ext{0x3F, ""});
  auto e = lzh::parseHeaderBytes(hb::build(lvl(1, "a", many)));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code, lzh::ErrorCode::BadHeader);
}

}  // namespace
