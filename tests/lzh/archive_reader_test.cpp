#include "lzh/archive_reader.h"

#include <gtest/gtest.h>

#include "io/memory_stream.h"
#include "tests/lzh/header_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using hb::Ext;
using hb::Member;
using testing_support::TempDir;

using StringOut = lzh::MemoryOutStream<std::string>;

Member stored(int level, std::string name, std::string data) {
  Member m;
  m.level = level;
  m.data = std::move(data);
  if (level <= 1)
    m.name = std::move(name);
  else
    m.exts.push_back(Ext{0x01, std::move(name)});
  return m;
}

// Three stored members of levels 0, 1 and 2, then the end marker.
std::string smallArchive() {
  return hb::build(stored(0, "zero.txt", "level zero data")) + hb::build(stored(1, "one.txt", "level one")) +
         hb::build(stored(2, "two.txt", "and level two")) + std::string(1, '\0');
}

std::vector<std::string> names(const lzh::ArchiveReader& r) {
  std::vector<std::string> n;
  for (const auto& e : r.entries()) n.push_back(e.name);
  return n;
}

TEST(ArchiveReader, WalksMixedLevelsAndEnds) {
  TempDir dir;
  const std::string body = smallArchive();
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"end marker", body},
      {"no end marker", body.substr(0, body.size() - 1)},
      {"junk after the marker", body + "junk -lh5- junk"},
      {"level 3 member", body.substr(0, body.size() - 1) + hb::build(stored(3, "three", "3")) + '\0'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = lzh::ArchiveReader::open(dir.write("a.lzh", c.bytes));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(r->walkError());
    ASSERT_GE(r->entries().size(), 3u);
    EXPECT_EQ(names(*r)[0], "zero.txt");
    EXPECT_EQ(names(*r)[2], "two.txt");
    EXPECT_EQ(r->sfxPrefixSize(), 0u);
    EXPECT_EQ(r->membersEnd(), r->entries().back().endOffset());
    StringOut out;
    ASSERT_TRUE(r->extractTo(r->entries()[1], out));
    EXPECT_EQ(out.bytes, "level one");
  }
}

TEST(ArchiveReader, FindsArchivesBehindSelfExtractingStubs) {
  TempDir dir;
  for (size_t stub : {1024u, 30u * 1024, 70u * 1024, 300u * 1024}) {
    SCOPED_TRACE(stub);
    // The stub holds method-like strings that are not headers.
    std::string prefix = "MZ" + std::string(stub - 2, '\x90');
    const std::string fake = "xx-lh5-yyyyyyyyyyyyy\x01zzzzzzz";
    prefix.replace(100, fake.size(), fake);
    prefix.replace(stub / 2, 7, "LHA-SFX");
    prefix.replace(stub / 2 + 20, 5, "-pms-");
    ASSERT_EQ(prefix.size(), stub);
    auto r = lzh::ArchiveReader::open(dir.write("sfx.exe", prefix + smallArchive()));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->sfxPrefixSize(), stub);
    EXPECT_EQ(r->entries().size(), 3u);
    EXPECT_EQ(r->entries()[0].headerOffset, stub);
  }
}

TEST(ArchiveReader, TheLastArchiveBehindAStubIsTheOneFound) {
  TempDir dir;
  // A stub that starts with a zero byte (an Amiga program does) and holds a
  // small archive of its own, ended by its marker, before the real one.
  const std::string amiga = std::string("\0\0\x03\xF3", 4) + std::string(3000, '\x4E');
  const std::string usage = hb::build(stored(0, "usage.txt", "how to run me")) + std::string(2, '\0');
  // A header whose walk stops at the next bytes, which are no header.
  const std::string broken =
      hb::build(stored(0, "fake.txt", "stub bytes")) + "xx-lh5-" + std::string(30, 'y');
  struct {
    const char* what;
    std::string stub;
  } cases[] = {
      {"leading zero", amiga + std::string(100, '\x90')},
      {"archive in the stub", amiga + usage + std::string(20, '\x90')},
      {"archive in an MZ stub", "MZ" + std::string(500, '\x90') + usage},
      {"broken walk in the stub", "MZ" + std::string(500, '\x90') + broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = lzh::ArchiveReader::open(dir.write("sfx.run", c.stub + smallArchive()));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(r->walkError());
    EXPECT_EQ(r->sfxPrefixSize(), c.stub.size());
    EXPECT_EQ(names(*r), (std::vector<std::string>{"zero.txt", "one.txt", "two.txt"}));
  }
  // A stub with no archive behind it is no archive, whatever its first byte.
  for (const std::string& stub : {amiga, amiga + "-lh5-", "MZ" + std::string(500, '\x90')}) {
    auto r = lzh::ArchiveReader::open(dir.write("sfx.run", stub));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, lzh::ErrorCode::NotAnArchive);
  }
  // But a stub's own archive, with nothing after it, is what there is.
  auto own = lzh::ArchiveReader::open(dir.write("sfx.run", amiga + usage));
  ASSERT_TRUE(own);
  EXPECT_EQ(names(*own), std::vector<std::string>{"usage.txt"});
}

TEST(ArchiveReader, FilesWithoutHeadersAreRefused) {
  TempDir dir;
  auto text = lzh::ArchiveReader::open(dir.write("t.lzh", std::string(5000, 'x') + "-lh5- but no header"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().code, lzh::ErrorCode::NotAnArchive);
  EXPECT_NE(text.error().message().find("not an LZH archive"), std::string::npos);
  auto missing = lzh::ArchiveReader::open(dir.file("none.lzh"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, lzh::ErrorCode::ArchiveMissing);
  // A lone end marker (padded with zeros, perhaps) or an empty file is an
  // archive without members.
  for (const std::string& empty : {std::string(), std::string(1, '\0'), std::string(128, '\0')}) {
    auto r = lzh::ArchiveReader::open(dir.write("e.lzh", empty));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->entries().empty());
    EXPECT_EQ(r->membersEnd(), 0u);
  }
}

// The streaming walk must see what open() sees: the same failure to open,
// the same entries in order, the same error at the end and the same end of
// the members.
void expectStreamSameAsOpen(const std::string& path) {
  auto whole = lzh::ArchiveReader::open(path);
  auto stream = lzh::ArchiveReader::openStream(path);
  ASSERT_EQ(whole.ok(), stream.ok());
  if (!whole) {
    EXPECT_EQ(whole.error().message(), stream.error().message());
    return;
  }
  EXPECT_EQ(stream->next() == nullptr, whole->entries().empty()) << "next() of open()'s reader";
  auto again = lzh::ArchiveReader::openStream(path);
  ASSERT_TRUE(again);
  size_t i = 0;
  for (const lzh::Entry* e = again->next(); e; e = again->next(), ++i) {
    ASSERT_LT(i, whole->entries().size());
    const lzh::Entry& w = whole->entries()[i];
    EXPECT_EQ(e->name, w.name);
    EXPECT_EQ(e->headerOffset, w.headerOffset);
    EXPECT_EQ(e->dataOffset, w.dataOffset);
    EXPECT_EQ(e->packedSize, w.packedSize);
    EXPECT_EQ(e->headerError, w.headerError);
  }
  EXPECT_EQ(i, whole->entries().size());
  ASSERT_EQ(again->walkError().has_value(), whole->walkError().has_value());
  if (whole->walkError()) {
    EXPECT_EQ(again->walkError()->message(), whole->walkError()->message());
  }
  EXPECT_EQ(again->membersEnd(), whole->membersEnd());
  EXPECT_EQ(again->next(), nullptr) << "the walk goes on after its end";
}

TEST(ArchiveReader, TruncationAtEveryOffsetGivesCleanResults) {
  TempDir dir;
  const std::string full = smallArchive();
  std::vector<size_t> ends;
  size_t off = 0;
  for (int i = 0; i < 3; ++i) {
    auto r = lzh::ArchiveReader::open(dir.write("f.lzh", full));
    off = r->entries()[static_cast<size_t>(i)].endOffset();
    ends.push_back(off);
  }
  for (size_t cut = 1; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto r = lzh::ArchiveReader::open(dir.write("cut.lzh", full.substr(0, cut)));
    expectStreamSameAsOpen(dir.file("cut.lzh"));
    bool atBoundary = std::find(ends.begin(), ends.end(), cut) != ends.end();
    if (!r) {
      EXPECT_LT(cut, ends[0]);
      // Too short to show a method id: not recognisable at all.
      if (cut < 7) {
        EXPECT_EQ(r.error().code, lzh::ErrorCode::NotAnArchive);
        continue;
      }
      EXPECT_TRUE(r.error().code == lzh::ErrorCode::TruncatedHeader ||
                  r.error().code == lzh::ErrorCode::TruncatedData)
          << r.error().message();
      continue;
    }
    EXPECT_EQ(r->walkError().has_value(), !atBoundary);
    // Every fully present member still extracts.
    for (const auto& e : r->entries()) {
      StringOut out;
      lzh::Status s = r->extractTo(e, out);
      EXPECT_EQ(s.ok(), e.endOffset() <= cut);
    }
  }
}

TEST(ArchiveReader, FlippedBitsNeverCrash) {
  TempDir dir;
  const std::string full = smallArchive();
  for (size_t i = 0; i < full.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = full;
      bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
      auto r = lzh::ArchiveReader::open(dir.write("b.lzh", bad));
      expectStreamSameAsOpen(dir.file("b.lzh"));
      if (!r) continue;
      for (const auto& e : r->entries()) {
        StringOut out;
        lzh::Status s = r->extractTo(e, out);
        if (s) {
          EXPECT_EQ(out.bytes.size(), e.originalSize);
        }
      }
    }
  }
}

// The streaming walk parses every header into the one entry it gives out:
// nothing of an entry may stay for the next (a longer name, a link's
// target, a comment, owners), and a header longer than the walk's window
// is read whole. heldHeader() gives each header's bytes where the window
// still holds them.
TEST(ArchiveReader, TheStreamingWalkGivesEveryEntryWhole) {
  TempDir dir;
  Member link = stored(2, "a-rather-long-link-name-of-many-bytes", "");
  link.method = "-lhd-";
  link.exts.push_back({0x02, std::string("some\xFF" "folders\xFF" "deep\xFF")});
  link.exts.push_back({0x50, hb::u16s(0120777)});
  link.exts.push_back({0x51, hb::u16s(100) + hb::u16s(200)});
  link.exts.push_back({0x53, "owner"});
  link.exts.push_back({0x3F, "a comment"});
  link.exts[0].data = "a-rather-long-link-name-of-many-bytes|the-target";
  Member longHeader = stored(3, "long.txt", "after a long header");
  longHeader.exts.push_back({0x3F, std::string(100000, 'c')});
  Member sjis = stored(1, "\x93\xfa\x96\x7b.txt", "cp932 name");
  Member escaped = stored(0, "100%2F.txt", "percent");
  const std::string bytes = hb::build(link) + hb::build(stored(0, "a", "short")) + hb::build(longHeader) +
                            hb::build(sjis) + hb::build(escaped) + hb::build(stored(2, "b", "x")) + '\0';
  const std::string path = dir.write("w.lzh", bytes);
  auto whole = lzh::ArchiveReader::open(path);
  auto stream = lzh::ArchiveReader::openStream(path);
  ASSERT_TRUE(whole && stream);
  ASSERT_EQ(whole->entries().size(), 6u);
  size_t i = 0, held = 0;
  for (const lzh::Entry* e = stream->next(); e; e = stream->next(), ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(i, whole->entries().size());
    const lzh::Entry& w = whole->entries()[i];
    EXPECT_EQ(e->rawName, w.rawName);
    EXPECT_EQ(e->name, w.name);
    EXPECT_EQ(e->method, w.method);
    EXPECT_EQ(e->linkTarget, w.linkTarget);
    EXPECT_EQ(e->comment, w.comment);
    EXPECT_EQ(e->userName, w.userName);
    EXPECT_EQ(e->uid, w.uid);
    EXPECT_EQ(e->unixMode, w.unixMode);
    EXPECT_EQ(e->isSymlink, w.isSymlink);
    EXPECT_EQ(e->isDirectory, w.isDirectory);
    EXPECT_EQ(e->mtime, w.mtime);
    EXPECT_EQ(e->crc, w.crc);
    EXPECT_EQ(e->headerLevel, w.headerLevel);
    EXPECT_EQ(e->headerError, w.headerError);
    EXPECT_EQ(e->dataOffset, w.dataOffset);
    const std::string_view header = stream->heldHeader(*e);
    if (!header.empty()) {
      ++held;
      EXPECT_EQ(header, std::string_view(bytes).substr(e->headerOffset, e->headerSize));
    }
  }
  EXPECT_EQ(i, 6u);
  EXPECT_EQ(held, 5u) << "all but the header longer than the window";
  EXPECT_EQ(whole->entries()[0].name, "some/folders/deep/a-rather-long-link-name-of-many-bytes");
  EXPECT_EQ(whole->entries()[0].linkTarget, "the-target");
  EXPECT_EQ(whole->entries()[1].name, "a");
  EXPECT_TRUE(whole->entries()[1].linkTarget.empty());
  EXPECT_EQ(whole->entries()[2].comment.size(), 100000u);
  EXPECT_EQ(whole->entries()[3].name, "\xE6\x97\xA5\xE6\x9C\xAC.txt");
  EXPECT_EQ(whole->entries()[4].name, "100%252F.txt");
}

TEST(ArchiveReader, AbsurdDeclaredSizesAreCheckedAgainstTheFile) {
  TempDir dir;
  Member huge = stored(2, "huge", "tiny");
  huge.packedSize = 0xFFFFFFF0u;
  Member wide = stored(2, "wide", "tiny");
  wide.exts.push_back({0x42, hb::u64s(1ull << 62) + hb::u64s(1ull << 63)});
  Member bigOriginal = stored(2, "orig", "tiny");
  bigOriginal.originalSize = 0xFFFFFFFFu;
  for (const Member& m : {huge, wide}) {
    std::string first = hb::build(stored(2, "ok", "fine"));
    auto r = lzh::ArchiveReader::open(dir.write("s.lzh", first + hb::build(m)));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->entries().size(), 2u);
    ASSERT_TRUE(r->walkError());
    EXPECT_EQ(r->walkError()->code, lzh::ErrorCode::TruncatedData);
    StringOut out;
    EXPECT_TRUE(r->extractTo(r->entries()[0], out));
    lzh::Status s = r->extractTo(r->entries()[1], out);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, lzh::ErrorCode::TruncatedData);
    EXPECT_EQ(s.error().entry, r->entries()[1].name);
  }
  auto r = lzh::ArchiveReader::open(dir.write("o.lzh", hb::build(bigOriginal)));
  ASSERT_TRUE(r);
  StringOut out;
  lzh::Status s = r->extractTo(r->entries()[0], out);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code, lzh::ErrorCode::CorruptData);
}

TEST(ArchiveReader, DataErrorsFailOneEntryOnly) {
  TempDir dir;
  Member badCrc = stored(2, "bad.txt", "some data");
  badCrc.crc = 0x1234;
  Member unknown = stored(2, "odd.bin", "????");
  unknown.method = "-lhz-";
  std::string bytes = hb::build(badCrc) + hb::build(unknown) + hb::build(stored(2, "good.txt", "good"));
  auto r = lzh::ArchiveReader::open(dir.write("d.lzh", bytes));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->entries().size(), 3u);
  StringOut out;
  lzh::Status s = r->extractTo(r->entries()[0], out);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code, lzh::ErrorCode::CrcMismatch);
  EXPECT_NE(s.error().message().find("CRC mismatch in bad.txt"), std::string::npos) << s.error().message();
  s = r->extractTo(r->entries()[1], out);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code, lzh::ErrorCode::UnsupportedMethod);
  EXPECT_NE(s.error().message().find("-lhz-"), std::string::npos);
  StringOut good;
  EXPECT_TRUE(r->extractTo(r->entries()[2], good));
  EXPECT_EQ(good.bytes, "good");
}

TEST(ArchiveReader, Level0HeaderWithoutCrcField) {
  // H = 20 + N: the oldest writers stored no CRC, so none is checked.
  std::string name = "OLD.TXT";
  std::string h(2, '\0');
  h += "-lh0-" + hb::u32s(4) + hb::u32s(4) + hb::u32s(0) + std::string("\x20\x00", 2);
  h += static_cast<char>(name.size());
  h += name;
  h[0] = static_cast<char>(h.size() - 2);
  unsigned sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum += static_cast<unsigned char>(h[i]);
  h[1] = static_cast<char>(sum);
  TempDir dir;
  auto r = lzh::ArchiveReader::open(dir.write("old.lzh", h + "data" + '\0'));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->entries().size(), 1u);
  EXPECT_FALSE(r->entries()[0].hasCrc);
  StringOut out;
  EXPECT_TRUE(r->extractTo(r->entries()[0], out));
  EXPECT_EQ(out.bytes, "data");
}

TEST(ArchiveReader, BrokenHeaderStopsTheWalkButKeepsEarlierEntries) {
  TempDir dir;
  std::string second = hb::build(stored(2, "b", "b"));
  second[24] = 1;  // extended header size too small
  auto r = lzh::ArchiveReader::open(dir.write("w.lzh", hb::build(stored(2, "a", "a")) + second));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->entries().size(), 1u);
  ASSERT_TRUE(r->walkError());
  EXPECT_EQ(r->walkError()->code, lzh::ErrorCode::BadHeader);
  EXPECT_TRUE(r->walkError()->hasOffset);
  EXPECT_GE(r->walkError()->offset, r->entries()[0].endOffset());
}

TEST(ArchiveReader, UnpaddedLevel2HeaderOf256BytesIsRead) {
  TempDir dir;
  // Natural length 256: the first byte is 0, as some writers leave it.
  Member m = stored(2, std::string(256 - 26 - 5 - 3, 'n'), "x");
  std::string member = hb::build(m);
  ASSERT_EQ(member[0], '\0');
  auto r = lzh::ArchiveReader::open(dir.write("p.lzh", hb::build(stored(2, "first", "1")) + member + '\0'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->entries().size(), 2u);
  EXPECT_FALSE(r->walkError());
  // Also as the very first member.
  r = lzh::ArchiveReader::open(dir.write("q.lzh", member + '\0'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->entries().size(), 1u);
}

TEST(ArchiveReader, EntryNamesMatchWildcards) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"a.txt", "a.txt", true},
      {"a.txt", "dir/a.txt", false},
      {"dir/a.txt", "dir/a.txt", true},
      {"*.txt", "dir/a.txt", true},
      {"*", "anything/at/all", true},
      {"?.txt", "a.txt", true},
      {"?.txt", "\xE8\xA1\xA8.txt", true},
      {"?.txt", "ab.txt", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"", "", true},
      {"*.TXT", "a.txt", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lzh::matchEntryName(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
