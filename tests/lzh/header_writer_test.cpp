#include "format/header_writer.h"

#include <gtest/gtest.h>

#include "format/header_parser.h"

namespace {

lzh::NewHeader file(std::string name, int level) {
  lzh::NewHeader h;
  h.name = std::move(name);
  h.method = "-lh5-";
  h.packedSize = 1234;
  h.originalSize = 5678;
  h.crc = 0xBEEF;
  h.mtime = 1704164646;
  h.unixMode = 0640;
  h.uid = 1000;
  h.gid = 100;
  h.level = level;
  return h;
}

const std::string kSjisName = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/\xE8\xA1\xA8.txt";  // ソフト/表.txt
const std::string kNoCp932 = "\xED\x95\x9C.txt";                                        // 한.txt

TEST(HeaderWriter, WrittenHeadersReadBackAtEveryLevel) {
  for (int level : {0, 1, 2}) {
    for (const std::string& name : {std::string("dir/sub/a.txt"), kSjisName, kNoCp932}) {
      SCOPED_TRACE(std::to_string(level) + " " + name);
      auto bytes = lzh::writeHeader(file(name, level));
      ASSERT_TRUE(bytes) << bytes.error().message();
      auto e = lzh::parseHeaderBytes(*bytes, true);
      ASSERT_TRUE(e) << e.error().message();
      EXPECT_EQ(e->name, name);
      EXPECT_EQ(e->method, "-lh5-");
      EXPECT_EQ(e->packedSize, 1234u);
      EXPECT_EQ(e->originalSize, 5678u);
      EXPECT_EQ(e->crc, 0xBEEF);
      EXPECT_EQ(e->headerSize, bytes->size());
      EXPECT_EQ(*e->unixMode, 0100640);
      // Listings show the owner beside the permissions.
      EXPECT_EQ(e->uid, std::optional<uint16_t>(1000));
      EXPECT_EQ(e->gid, std::optional<uint16_t>(100));
      // Level 0/1 keep DOS time in the base header, but the Unix time too.
      EXPECT_EQ(e->mtime, 1704164646);
      if (level > 0) {
        EXPECT_EQ(e->osId, 'U');
        // A name with no CP932 form still has a CP932 field (escaped),
        // beside its UTF-16 copy.
        EXPECT_EQ(e->codePage, 932u);
      }
    }
  }
}

TEST(HeaderWriter, OwnerIdsThatDoNotFitAreStoredAsNobody) {
  for (int level : {0, 1, 2}) {
    lzh::NewHeader h = file("a.txt", level);
    h.uid = 70000;  // would read as 4464 if cut to 16 bits
    h.gid = 65535;
    auto bytes = lzh::writeHeader(h);
    ASSERT_TRUE(bytes);
    auto e = lzh::parseHeaderBytes(*bytes, true);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->uid, std::optional<uint16_t>(65534)) << level;
    EXPECT_EQ(e->gid, std::optional<uint16_t>(65535)) << level;
  }
}

TEST(HeaderWriter, NamesAreStoredInCp932WhenPossible) {
  auto bytes = lzh::writeHeader(file(kSjisName, 2));
  ASSERT_TRUE(bytes);
  // 表 in CP932 is 95 5C; the folder ends with 0xFF.
  EXPECT_NE(bytes->find("\x83\x5C\x83\x74\x83\x67\xFF"), std::string::npos);
  EXPECT_NE(bytes->find("\x95\x5C.txt"), std::string::npos);
  // 한 has none: 〓Ｄ５５Ｃ in the CP932 field, after the code page header
  // the UTF-16 copy (U+D55C).
  auto odd = lzh::writeHeader(file(kNoCp932, 2));
  ASSERT_TRUE(odd);
  EXPECT_NE(odd->find("\x81\xAC\x82\x63\x82\x54\x82\x54\x82\x62.txt"), std::string::npos);
  size_t copy = odd->find(std::string("\x5C\xD5.\0t\0x\0t\0", 10));
  EXPECT_NE(copy, std::string::npos);
  EXPECT_LT(odd->find(std::string("\x46\xA4\x03\0\0", 5)), copy);
  // Level 0 has no room for a copy: UTF-8.
  auto level0 = lzh::writeHeader(file(kNoCp932, 0));
  ASSERT_TRUE(level0);
  EXPECT_NE(level0->find(kNoCp932), std::string::npos);
}

TEST(HeaderWriter, DirectoriesUseTheFolderHeader) {
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    lzh::NewHeader h = file("a/b", level);
    h.isDirectory = true;
    h.unixMode = 0755;
    auto bytes = lzh::writeHeader(h);
    ASSERT_TRUE(bytes) << bytes.error().message();
    auto e = lzh::parseHeaderBytes(*bytes, true);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isDirectory);
    EXPECT_EQ(e->name, "a/b");
    EXPECT_EQ(e->method, "-lhd-");
    EXPECT_EQ(e->packedSize, 0u);
    EXPECT_EQ(e->crc, 0);
    EXPECT_EQ(*e->unixMode, 040755);
  }
}

TEST(HeaderWriter, Level2HeaderNeverStartsWithZero) {
  // Whatever the name length, T mod 256 is never 0 (a leading 0 byte reads
  // as the end of the archive), and the header CRC still holds.
  for (size_t n = 150; n < 800; ++n) {
    auto bytes = lzh::writeHeader(file(std::string(n, 'x'), 2));
    ASSERT_TRUE(bytes);
    ASSERT_NE(bytes->size() % 256, 0u) << n;
    ASSERT_NE((*bytes)[0], '\0');
    ASSERT_TRUE(lzh::parseHeaderBytes(*bytes, true)) << n;
  }
}

TEST(HeaderWriter, LimitsAreErrorsNeverCutNames) {
  EXPECT_TRUE(lzh::writeHeader(file(std::string(221, 'n'), 0)));
  auto tooLong = lzh::writeHeader(file(std::string(222, 'n'), 0));
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().code, lzh::ErrorCode::NameTooLong);
  // Without Unix mode the level-0 area is not written: 233 bytes fit.
  lzh::NewHeader plain = file(std::string(233, 'n'), 0);
  plain.unixMode.reset();
  EXPECT_TRUE(lzh::writeHeader(plain));
  EXPECT_EQ(lzh::writeHeader(file(std::string(70000, 'n'), 2)).error().code, lzh::ErrorCode::NameTooLong);
  EXPECT_EQ(lzh::writeHeader(file(std::string(70000, 'n'), 1)).error().code, lzh::ErrorCode::NameTooLong);

  lzh::NewHeader big = file("big", 0);
  big.originalSize = 1ull << 32;
  EXPECT_EQ(lzh::writeHeader(big).error().code, lzh::ErrorCode::TooLarge);
  for (int level : {1, 2}) {
    big.level = level;
    big.packedSize = (1ull << 33) + 7;
    auto bytes = lzh::writeHeader(big);
    ASSERT_TRUE(bytes);
    auto e = lzh::parseHeaderBytes(*bytes, true);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->packedSize, (1ull << 33) + 7);
    EXPECT_EQ(e->originalSize, 1ull << 32);
  }
}

TEST(HeaderWriter, RewritingWithFinalSizesKeepsTheLength) {
  for (int level : {0, 1, 2}) {
    lzh::NewHeader h = file("x.bin", level);
    h.packedSize = 0;
    h.crc = 0;
    auto first = lzh::writeHeader(h);
    h.packedSize = 0xFFFFFFF0u - 200;
    h.crc = 0x1234;
    h.method = "-lh7-";
    auto second = lzh::writeHeader(h);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), second->size()) << level;
  }
}

TEST(HeaderWriter, UnsafeOrInvalidNamesAreRefused) {
  for (const char* name : {"", "/abs", "../x", "a/../b", "ctl\x01", "C:/x"}) {
    SCOPED_TRACE(name);
    auto r = lzh::writeHeader(file(name, 2));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, lzh::ErrorCode::UnsafePath);
  }
  EXPECT_EQ(lzh::writeHeader(file("bad\xFF", 2)).error().code, lzh::ErrorCode::NameEncoding);
  EXPECT_EQ(lzh::writeHeader(file("a\\b", 0)).error().code, lzh::ErrorCode::NameEncoding);
  lzh::NewHeader h = file("a", 3);
  EXPECT_EQ(lzh::writeHeader(h).error().code, lzh::ErrorCode::InvalidArgument);
}

// Links in the classic Unix form: -lhd-, the link type in the mode, and
// "NAME|TARGET" split at its last "/" as a whole.
TEST(HeaderWriter, SymbolicLinksReadBackAsLinksAtEveryLevel) {
  struct Case {
    std::string name, target;
  } cases[] = {{"l", "file.txt"},      {"dir/l", "../x"},        {"dir/l", "/etc/passwd"},
               {"a/b", "c/d/e"},       {"sjis", kSjisName},      {"wide", kNoCp932},
               {"dir/dangling", "nothing/there"}};
  for (int level : {0, 1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(level) + " " + c.name + " -> " + c.target);
      lzh::NewHeader h = file(c.name, level);
      h.linkTarget = c.target;
      h.unixMode = 0777;
      auto bytes = lzh::writeHeader(h);
      ASSERT_TRUE(bytes) << bytes.error().message();
      auto e = lzh::parseHeaderBytes(*bytes, true);
      ASSERT_TRUE(e) << e.error().message();
      EXPECT_TRUE(e->isSymlink);
      EXPECT_FALSE(e->isDirectory);
      EXPECT_EQ(e->name, c.name);
      EXPECT_EQ(e->linkTarget, c.target);
      EXPECT_EQ(e->method, "-lhd-");
      EXPECT_EQ(e->packedSize, 0u);
      EXPECT_EQ(e->originalSize, 0u);
      EXPECT_EQ(*e->unixMode, 0120777);
      EXPECT_EQ(e->uid, std::optional<uint16_t>(1000));
    }
  }
  // The split readers expect: 0x02 "dir<FF>l|..<FF>", 0x01 "x".
  lzh::NewHeader h = file("dir/l", 2);
  h.linkTarget = "../x";
  auto bytes = lzh::writeHeader(h);
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find(std::string("\x02" "dir\xFFl|..\xFF", 10)), std::string::npos);
  EXPECT_NE(bytes->find(std::string("\x01x", 2)), std::string::npos);
}

TEST(HeaderWriter, LinksThatCannotBeStoredAreRefused) {
  lzh::NewHeader h = file("l", 2);
  h.linkTarget = "";
  EXPECT_FALSE(lzh::writeHeader(h));
  h.linkTarget = std::string("a\0b", 3);
  EXPECT_FALSE(lzh::writeHeader(h));
  // A "|" in the link's own name would move the split.
  h = file("a|b", 2);
  h.linkTarget = "t";
  EXPECT_FALSE(lzh::writeHeader(h));
}

}  // namespace
