// Stored names that are not plain CP932: bytes that decode in no encoding
// must stay distinct and readable, and an archive of EUC-JP names must be
// read as such without being told.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "command/commands.h"
#include "format/name_codec.h"
#include "lzh/archive_reader.h"
#include "lzh/result_codes.h"
#include "lzh/unlha.h"
#include "tests/lzh/command_test_support.h"
#include "tests/lzh/header_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// 日本語 in EUC-JP and in CP932.
const std::string kEucNihongo = "\xC6\xFC\xCB\xDC\xB8\xEC";
const std::string kUtf8Nihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
// あいう in EUC-JP: read as CP932 it is six half-width katakana, all valid.
const std::string kEucAiu = "\xA4\xA2\xA4\xA4\xA4\xA6";
const std::string kUtf8Aiu = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86";

TEST(NameCodec, UndecodableBytesAndPercentSignsAreEscaped) {
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t codePage;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a CP932 lead byte with no trail", "\x85\x9F.txt", lzh::kCodePageCp932, "%85%9F.txt"},
      {"another one", "\x86\x9F.txt", lzh::kCodePageCp932, "%86%9F.txt"},
      {"bytes no CP932 character uses", "a\x80\xA0\xFD.txt", lzh::kCodePageCp932, "a%80%A0%FD.txt"},
      {"valid CP932 around a bad byte", "\x93\xFA\xFF\x96\x7B", lzh::kCodePageCp932, "\xE6\x97\xA5%FF\xE6\x9C\xAC"},
      {"invalid UTF-8", "caf\xE9.txt", lzh::kCodePageUtf8, "caf%E9.txt"},
      {"EUC-JP", kEucNihongo, lzh::kCodePageEucJp, kUtf8Nihongo},
      {"a C1 byte is no EUC-JP", "a\x81z", lzh::kCodePageEucJp, "a%81z"},
      {"a plain percent sign", "100%.txt", lzh::kCodePageCp932, "100%.txt"},
      {"a URL escape below 80", "a%20b", lzh::kCodePageCp932, "a%20b"},
      {"lower-case hex is no escape", "%e3", lzh::kCodePageCp932, "%e3"},
      {"a percent sign that would read as a byte", "%85.txt", lzh::kCodePageCp932, "%2585.txt"},
      {"a percent sign that would read as one", "%25", lzh::kCodePageCp932, "%2525"},
      {"a percent sign that would read as a slash", "%2F", lzh::kCodePageCp932, "%252F"},
      {"a percent sign before a bad byte", "%\x85", lzh::kCodePageCp932, "%%85"},
      {"a percent sign at the end", "x%", lzh::kCodePageCp932, "x%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string shown = lzh::decodeName(c.bytes, c.codePage);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(lzh::isValidUtf8(shown));
  }
}

TEST(NameCodec, NoTwoNamesDecodeAlike) {
  // Every name of up to four symbols from an alphabet of escape look-alikes
  // and bad bytes: each must come out as a text of its own.
  const std::string alphabet = "%25AF8\x85\x9F";
  std::set<std::string> shown;
  size_t names = 0;
  std::string name;
  auto grow = [&](auto&& self, size_t left) -> void {
    for (uint32_t cp : {lzh::kCodePageCp932}) {
      ++names;
      shown.insert(lzh::decodeName(name, cp));
    }
    if (left == 0) return;
    for (char c : alphabet) {
      name.push_back(c);
      self(self, left - 1);
      name.pop_back();
    }
  };
  grow(grow, 4);
  EXPECT_EQ(shown.size(), names);
}

TEST(NameCodec, TheVoteReadsTheArchiveAsAWhole) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    uint32_t codePage;
  };
  const std::vector<Case> cases = {
      {"ASCII only", {"a.txt", "b.txt"}, lzh::kCodePageCp932},
      {"CP932", {"\x93\xFA\x96\x7B.txt", "a.txt"}, lzh::kCodePageCp932},
      {"UTF-8 names do not count", {kUtf8Nihongo + ".txt", "\x93\xFA.txt"}, lzh::kCodePageCp932},
      {"EUC-JP", {"test-tmp-" + kEucNihongo + ".file"}, lzh::kCodePageEucJp},
      // One name alone decodes in CP932 too, but the archive's other does not.
      {"EUC-JP that CP932 could read in part", {kEucAiu, kEucNihongo}, lzh::kCodePageEucJp},
      {"neither: fewer bad bytes wins", {"\x85\x9F", "\x86\x9F"}, lzh::kCodePageCp932},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lzh::NameEncodingVote vote;
    for (const std::string& n : c.names) vote.add(n);
    EXPECT_EQ(vote.codePage(), c.codePage);
  }
  EXPECT_EQ(lzh::codePageOf(kUtf8Nihongo, lzh::kCodePageEucJp), lzh::kCodePageUtf8);
  EXPECT_EQ(lzh::codePageOf(kEucAiu, lzh::kCodePageEucJp), lzh::kCodePageEucJp);
  EXPECT_EQ(lzh::codePageOf(kEucAiu, 0), lzh::kCodePageCp932);
}

struct NamedArchive {
  TempDir dir;
  std::string path;
  // Level-2 and level-1 members with the name bytes as given and no code
  // page of their own, as most writers leave them.
  explicit NamedArchive(const std::vector<std::string>& names, int level = 2) {
    std::string bytes;
    for (size_t i = 0; i < names.size(); ++i) {
      hb::Member m;
      m.level = level;
      m.data = "entry " + std::to_string(i);
      if (level == 2)
        m.exts.push_back({0x01, names[i]});
      else
        m.name = names[i];
      bytes += hb::build(m);
    }
    path = dir.write("n.lzh", bytes + std::string(1, '\0'));
  }
  std::vector<std::string> listed(lzh::NameEncoding how = lzh::NameEncoding::Auto) const {
    std::vector<std::string> out;
    auto r = lzh::ArchiveReader::openStream(path, how);
    if (!r) return out;
    while (const lzh::Entry* e = r->next()) out.push_back(e->name);
    return out;
  }
};

TEST(NameEncoding, BadBytesKeepTwoEntriesTwoFiles) {
  NamedArchive a({"\x85\x9F.txt", "\x86\x9F.txt"});
  EXPECT_EQ(a.listed(), (std::vector<std::string>{"%85%9F.txt", "%86%9F.txt"}));
  auto r = command_test::run({"x", a.path, a.dir.file("out") + "/"});
  EXPECT_EQ(r.rc, lzh::kResultOk) << r.errors;
  EXPECT_EQ(testing_support::readFile(a.dir.file("out/%85%9F.txt")), "entry 0");
  EXPECT_EQ(testing_support::readFile(a.dir.file("out/%86%9F.txt")), "entry 1");
  // The shown name selects the entry.
  auto p = command_test::run({"p", a.path, "%86%9F.txt"});
  EXPECT_EQ(p.rc, lzh::kResultOk) << p.errors;
  EXPECT_EQ(p.printed, "entry 1");
}

TEST(NameEncoding, EucJpArchivesAreDetectedAndTheSwitchForcesAReading) {
  const std::string euc = "test-tmp-" + kEucNihongo + ".file";
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    NamedArchive a({"plain.txt", euc}, level);
    EXPECT_EQ(a.listed(), (std::vector<std::string>{"plain.txt", "test-tmp-" + kUtf8Nihongo + ".file"}));
    // Read as Shift_JIS on request: what does not decode is escaped.
    std::vector<std::string> sjis = a.listed(lzh::NameEncoding::ShiftJis);
    ASSERT_EQ(sjis.size(), 2u);
    EXPECT_NE(sjis[1].find('%'), std::string::npos) << sjis[1];
  }
  // A name that CP932 reads cleanly is CP932 unless told otherwise.
  NamedArchive aiu({kEucAiu});
  EXPECT_NE(aiu.listed()[0], kUtf8Aiu);
  EXPECT_EQ(aiu.listed(lzh::NameEncoding::EucJp)[0], kUtf8Aiu);
  // The switches, long and short, reach the reader; the switch also stands
  // before the command.
  for (std::vector<std::string> args : {std::vector<std::string>{"l", "--archive-kanji-code=euc", aiu.path},
                                        std::vector<std::string>{"l", "-ke", aiu.path},
                                        std::vector<std::string>{"-ke", "l", aiu.path}}) {
    auto r = command_test::run(args);
    EXPECT_EQ(r.rc, lzh::kResultOk) << r.errors;
    EXPECT_NE(r.messages.find(kUtf8Aiu), std::string::npos) << r.messages;
  }
  EXPECT_EQ(command_test::run({"l", "--archive-kanji-code=jis", aiu.path}).rc, lzh::kResultBadCommandLine);
}

TEST(NameEncoding, ANameWithItsOwnCodePageIsReadByIt) {
  // A UTF-8 name marked 65001 and one unmarked among EUC-JP names: each by
  // its own rule.
  hb::Member marked;
  marked.exts = {{0x01, kUtf8Aiu}, {0x46, hb::u32s(65001)}};
  hb::Member utf8;
  utf8.exts = {{0x01, kUtf8Nihongo + ".txt"}};
  hb::Member euc;
  euc.exts = {{0x01, kEucNihongo}};
  TempDir dir;
  std::string path =
      dir.write("m.lzh", hb::build(marked) + hb::build(utf8) + hb::build(euc) + std::string(1, '\0'));
  auto r = lzh::ArchiveReader::open(path);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->entries().size(), 3u);
  EXPECT_EQ(r->entries()[0].name, kUtf8Aiu);
  EXPECT_EQ(r->entries()[1].name, kUtf8Nihongo + ".txt");
  EXPECT_EQ(r->entries()[2].name, kUtf8Nihongo);
}

}  // namespace

namespace {

TEST(NameEncoding, AFileWhoseNameReadsAsAnEscapeIsAddedAndReplaced) {
  TempDir dir;
  dir.write("src/%85.txt", "one");
  const std::string arc = dir.file("p.lzh");
  for (const char* content : {"one", "two"}) {
    dir.write("src/%85.txt", content);
    auto r = command_test::run({"a", arc, dir.file("src") + "/", "%85.txt"});
    ASSERT_EQ(r.rc, lzh::kResultOk) << r.errors;
  }
  // Shown as the reader shows such a name, and replaced in place.
  EXPECT_EQ(command_test::entryNames(arc), std::vector<std::string>{"%2585.txt"});
  auto p = command_test::run({"p", arc, "%2585.txt"});
  EXPECT_EQ(p.printed, "two");
}

}  // namespace

namespace {

TEST(NameEncoding, TheProgramsInterfaceListsAndExtractsTheDetectedNames) {
  const std::string euc = "test-tmp-" + kEucNihongo + ".file";
  const std::string shown = "test-tmp-" + kUtf8Nihongo + ".file";
  NamedArchive a({"plain.txt", euc});
  HARC h = UnlhaOpenArchive(nullptr, a.path.c_str(), 0);
  ASSERT_NE(h, HARC{});
  std::vector<std::string> names;
  char buf[512];
  for (int r = UnlhaFindFirst(h, "*.*", nullptr); r == 0; r = UnlhaFindNext(h, nullptr)) {
    ASSERT_GE(UnlhaGetFileName(h, buf, sizeof buf), 0);
    names.push_back(buf);
  }
  UnlhaCloseArchive(h);
  EXPECT_EQ(names, (std::vector<std::string>{"plain.txt", shown}));
  // The program's extract line names the entry as listed.
  const std::string line = "e \"" + a.path + "\" \"" + a.dir.file("out") + "/\" \"" + shown + "\"";
  char output[2000];
  EXPECT_EQ(Unlha(nullptr, line.c_str(), output, sizeof output), 0) << output;
  EXPECT_EQ(testing_support::readFile(a.dir.file("out/" + shown)), "entry 1");
}

TEST(NameEncoding, ARewriteReadsTheNamesAsTold) {
  // Read as EUC-JP only on request: あいう decodes cleanly in CP932 too.
  NamedArchive a({kEucAiu, "keep.txt"});
  auto r = command_test::run({"d", "-ke", a.path, kUtf8Aiu});
  ASSERT_EQ(r.rc, lzh::kResultOk) << r.errors;
  EXPECT_EQ(a.listed(), std::vector<std::string>{"keep.txt"});
}

}  // namespace
