// The writing commands a, u, m, f and d through the interpreter: what they
// store, what they leave alone byte for byte, and that a missing entry or
// file stops them before anything is written.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "command/source_files.h"
#include "tests/lzh/command_test_support.h"
#include "tests/lzh/header_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using command_test::entryNames;
using command_test::rawEntries;
using command_test::onProcessors;
using command_test::run;
using command_test::setMtime;
using testing_support::readFile;
using testing_support::TempDir;


std::string extracted(const std::string& archive, const std::string& name) {
  auto r = run({"p", archive, name});
  EXPECT_EQ(r.rc, 0) << r.errors;
  return r.printed;
}

class WriteCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    src = dir.path() + "/src/";
    arc = dir.file("out/a.lzh");
    dir.write("out/.keep", "");
    dir.write("src/one.txt", std::string(5000, 'a') + "one");
    dir.write("src/two.txt", "two two two two two two");
    dir.write("src/three.bin", std::string("\x01\x02\x03", 3));
    for (const char* n : {"one.txt", "two.txt", "three.bin"}) setMtime(src + n, 1700000000);
    auto r = run({"a", arc, src, "one.txt", "two.txt", "three.bin"});
    ASSERT_EQ(r.rc, 0) << r.errors;
    before = rawEntries(arc);
  }
  TempDir dir;
  std::string src, arc;
  std::vector<std::pair<std::string, std::string>> before;
};

TEST(StoredNames, FollowTheArgument) {
  const std::pair<const char*, const char*> cases[] = {
      {"memo.txt", "memo.txt"},
      {"docs/memo.txt", "docs/memo.txt"},
      {"./docs//memo.txt", "docs/memo.txt"},
      {"/home/me/memo.txt", "memo.txt"},
      {"../memo.txt", "memo.txt"},
      {"a/../../b/memo.txt", "memo.txt"},
      {".", ""},
      {"/", ""},
  };
  for (auto& [arg, stored] : cases) EXPECT_EQ(lzh::storedNameForArgument(arg), stored) << arg;
  // -P: what follows the leading "/" and "..", unless ".." comes later.
  const std::pair<const char*, const char*> kept[] = {
      {"../e/b.txt", "e/b.txt"},   {"/home/me/memo.txt", "home/me/memo.txt"},
      {"../../x/./y", "x/y"},      {"a/../../b/memo.txt", "memo.txt"},
      {"docs/memo.txt", "docs/memo.txt"}, {"/", ""},
  };
  for (auto& [arg, stored] : kept) EXPECT_EQ(lzh::storedNameForArgument(arg, true), stored) << arg;
}

TEST_F(WriteCommands, AddStoresFilesInOrderAndReadsThemBack) {
  EXPECT_EQ(entryNames(arc), (std::vector<std::string>{"one.txt", "two.txt", "three.bin"}));
  EXPECT_EQ(extracted(arc, "one.txt"), readFile(src + "one.txt"));
  EXPECT_EQ(extracted(arc, "three.bin"), readFile(src + "three.bin"));
  auto r = lzh::ArchiveReader::open(arc);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->entries()[0].method, "-lh5-");
  EXPECT_EQ(r->entries()[0].headerLevel, 2);
  EXPECT_EQ(r->entries()[2].method, "-lh0-");  // three bytes do not get smaller
  EXPECT_EQ(r->entries()[0].mtime, 1700000000);
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A level-0 header holds a path of at most 221 bytes beside its Unix area,
// counted as stored: in Shift_JIS, with "\\" between folders. The longest
// that fits is stored whole; one byte more is refused before anything is
// written, and fits at level 2.
TEST_F(WriteCommands, TheLevel0NameLimitHoldsOnBothSides) {
  const std::string hyou = "\xE8\xA1\xA8";  // 表: two bytes in Shift_JIS, three in UTF-8
  struct Case {
    const char* what;
    std::string name;
    bool fits;
  };
  const Case cases[] = {
      {"221 ASCII bytes", std::string(221, 'n'), true},
      {"222 ASCII bytes", std::string(222, 'n'), false},
      // 120 + 1 + 100 bytes stored, 331 in UTF-8.
      {"221 bytes of Shift_JIS in a folder", repeated(hyou, 60) + "/" + repeated(hyou, 50), true},
      {"222 bytes of Shift_JIS in a folder", repeated(hyou, 60) + "/" + repeated(hyou, 50) + "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string from = t.path() + "/src/", to = t.file("a.lzh");
    t.write("src/" + c.name, "long");
    auto r = run({"a", "-h0", to, from, c.name});
    if (c.fits) {
      ASSERT_EQ(r.rc, 0) << r.errors;
      EXPECT_EQ(entryNames(to), std::vector<std::string>{c.name});
      EXPECT_EQ(extracted(to, c.name), "long");
      EXPECT_EQ(lzh::ArchiveReader::open(to)->entries()[0].headerLevel, 0);
    } else {
      EXPECT_EQ(r.rc, lzh::kResultNameTooLong);
      EXPECT_FALSE(std::filesystem::exists(to));
      EXPECT_TRUE(command_test::tempFilesIn(t.path()).empty());
      EXPECT_EQ(run({"a", "-h2", to, from, c.name}).rc, 0);
      EXPECT_EQ(entryNames(to), std::vector<std::string>{c.name});
    }
  }
  // Into an archive that is there, the refusal leaves it as it was.
  const std::string name(222, 'n');
  dir.write("src/" + name, "long");
  EXPECT_EQ(run({"a", "-h0", arc, src, name}).rc, lzh::kResultNameTooLong);
  EXPECT_EQ(rawEntries(arc), before);
  EXPECT_TRUE(command_test::tempFilesIn(dir.path() + "/out").empty());
}

TEST_F(WriteCommands, AddWithAnAbsolutePathStoresTheBaseName) {
  std::string file = dir.write("elsewhere/deep/memo file.txt", "memo");
  auto r = run({"a", arc, file});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_EQ(entryNames(arc).back(), "memo file.txt");
  // The program's own line, through the splitter.
  command_test::CapturedOutput out;
  std::string other = dir.write("x y/z.txt", "zz");
  EXPECT_EQ(lzh::runCommandLine("a \"" + arc + "\" \"" + other + "\"", out), 0) << out.errors;
  EXPECT_EQ(entryNames(arc).back(), "z.txt");
}

TEST_F(WriteCommands, AddReplacesInPlaceAndKeepsTheOthersByteForByte) {
  dir.write("src/two.txt", "a new second file");
  auto r = run({"a", "-o7", arc, src, "two.txt", "four.txt"});
  EXPECT_EQ(r.rc, lzh::kResultSourceMissing);  // four.txt does not exist
  EXPECT_EQ(rawEntries(arc), before);

  dir.write("src/four.txt", "four");
  r = run({"a", "-o7", arc, src, "two.txt", "four.txt"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  auto after = rawEntries(arc);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(after[1].first, "two.txt");
  EXPECT_EQ(after[3].first, "four.txt");
  EXPECT_EQ(extracted(arc, "two.txt"), "a new second file");
}

TEST_F(WriteCommands, UpdateReplacesOnlyNewerFiles) {
  dir.write("src/one.txt", "changed, same time");
  setMtime(src + "one.txt", 1700000000 - 100);  // older
  dir.write("src/two.txt", "changed later");
  setMtime(src + "two.txt", 1700000100);
  dir.write("src/new.txt", "new");
  auto r = run({"u", arc, src, "one.txt", "two.txt", "new.txt"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  auto after = rawEntries(arc);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(after[3].first, "new.txt");
  // The files left as they were are named only when asked (-v).
  EXPECT_EQ(r.messages.find("skipped"), std::string::npos) << r.messages;
  setMtime(src + "one.txt", 1700000000 - 100);
  auto v = run({"u", "-v", arc, src, "one.txt"});
  EXPECT_NE(v.messages.find("skipped one.txt (not newer)"), std::string::npos) << v.messages;
}

TEST_F(WriteCommands, FreshenTakesNamedEntriesFromTheBaseFolder) {
  std::string work = dir.path() + "/work/";
  dir.write("work/two.txt", "edited in the work folder");
  setMtime(work + "two.txt", 1700000500);
  auto r = run({"f", arc, work, "two.txt"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  auto after = rawEntries(arc);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(extracted(arc, "two.txt"), "edited in the work folder");

  // Not newer and the same: nothing is written, and that is no failure.
  auto same = rawEntries(arc);
  r = run({"f", arc, work, "two.txt"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(rawEntries(arc), same);
  // Not newer but different (the entry's stamp lies ahead of the file):
  // the entry does not hold the file, so this is a failure.
  dir.write("work/two.txt", "edited, with an older time");
  setMtime(work + "two.txt", 1600000000);
  r = run({"f", arc, work, "two.txt"});
  EXPECT_EQ(r.rc, lzh::kResultNotNewer);
  EXPECT_NE(r.errors.find("not newer"), std::string::npos);
  EXPECT_EQ(rawEntries(arc), same);
  // Without a name such an entry is skipped quietly.
  EXPECT_EQ(run({"f", arc, work}).rc, 0);
}

TEST_F(WriteCommands, FreshenFailsBeforeWritingOnAMissingEntryOrFile) {
  std::string work = dir.path() + "/work/";
  dir.write("work/two.txt", "edited");
  setMtime(work + "two.txt", 1700000500);
  // An entry that is not in the archive, next to one that is.
  auto r = run({"f", arc, work, "two.txt", "nothere.txt"});
  EXPECT_EQ(r.rc, lzh::kResultEntryNotFound);
  EXPECT_NE(r.errors.find("nothere.txt"), std::string::npos);
  EXPECT_EQ(rawEntries(arc), before);
  // An entry whose file is missing.
  r = run({"f", arc, work, "two.txt", "one.txt"});
  EXPECT_EQ(r.rc, lzh::kResultSourceMissing);
  EXPECT_EQ(rawEntries(arc), before);
  // Without names every entry with a newer file is freshened; the others
  // have no file and stay.
  r = run({"f", arc, work});
  EXPECT_EQ(r.rc, 0) << r.errors;
  EXPECT_EQ(extracted(arc, "two.txt"), "edited");
  EXPECT_EQ(rawEntries(arc)[0], before[0]);
  // No such archive.
  EXPECT_EQ(run({"f", dir.file("none.lzh"), work, "two.txt"}).rc, lzh::kResultArchiveMissing);
}

// A missing archive, a missing entry and a missing file each have their own
// result code, whichever command meets them and wherever it meets them.
TEST_F(WriteCommands, EachMissingThingHasItsOwnResultCode) {
  const std::string none = dir.file("out/none.lzh");
  const std::string work = dir.path() + "/work/";
  dir.write("work/.keep", "");
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  const Case cases[] = {
      {{"l", none}, lzh::kResultArchiveMissing},
      {{"e", none, work}, lzh::kResultArchiveMissing},
      {{"f", none, src, "one.txt"}, lzh::kResultArchiveMissing},
      {{"d", none, "one.txt"}, lzh::kResultArchiveMissing},
      {{"p", arc, "none.txt"}, lzh::kResultEntryNotFound},
      {{"t", arc, "n*.txt"}, lzh::kResultEntryNotFound},
      {{"f", arc, src, "none.txt"}, lzh::kResultEntryNotFound},
      {{"d", arc, "none.txt"}, lzh::kResultEntryNotFound},
      {{"a", arc, src, "none.txt"}, lzh::kResultSourceMissing},
      {{"a", none, src, "none.txt"}, lzh::kResultSourceMissing},
      {{"f", arc, work, "one.txt"}, lzh::kResultSourceMissing},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args[0] << " " << c.args.back() << ": " << r.errors;
    EXPECT_FALSE(r.errors.empty()) << c.args[0] << " " << c.args.back();
  }
  EXPECT_EQ(rawEntries(arc), before);
  struct stat st;
  EXPECT_NE(::stat(none.c_str(), &st), 0);

  // A file that vanishes after the plan is made, while the rewrite runs.
  dir.write("src/four.txt", "four");
  command_test::FaultyFileIo io;
  io.onOperation = [&](const std::string& op) {
    if (op == "create") ::unlink((src + "four.txt").c_str());
  };
  auto r = run({"a", arc, src, "four.txt"}, &io);
  EXPECT_EQ(r.rc, lzh::kResultSourceMissing) << r.errors;
  EXPECT_EQ(rawEntries(arc), before);
}

TEST(ReplacedEntries, KeepTheirHeaderLevelAndOs) {
  TempDir dir;
  auto member = [](int level, uint8_t os, std::string name, std::string area = {}) {
    hb::Member m;
    m.level = level;
    m.os = os;
    m.time = level <= 1 ? 0x58220000 : 1704153600;  // 2024-01-02
    m.data = "old";
    if (level <= 1) {
      m.name = name;
      m.level0Area = std::move(area);
    } else {
      m.exts.push_back({0x01, name});
      if (os == 'U') m.exts.push_back({0x50, hb::u16s(0100600)});
    }
    return m;
  };
  const std::string unixArea =
      std::string("U\0", 2) + hb::u32s(1704153600) + hb::u16s(0100644) + hb::u16s(1000) + hb::u16s(1000);
  const std::vector<hb::Member> old = {member(0, 0, "DOS.TXT"),      member(0, 0, "UNIX.TXT", unixArea),
                                       member(1, 'M', "M1.TXT"),     member(2, 0, "generic.txt"),
                                       member(1, 0x20, "LHARK.TXT"), member(2, 'U', "unix2.txt")};
  std::string bytes;
  for (const hb::Member& m : old) bytes += hb::build(m);
  const std::string arc = dir.write("a.lzh", bytes + std::string(1, '\0'));
  const std::string src = dir.path() + "/src/";
  for (const char* n :
       {"DOS.TXT", "UNIX.TXT", "M1.TXT", "generic.txt", "LHARK.TXT", "unix2.txt", "new.txt"}) {
    dir.write(std::string("src/") + n, std::string("new ") + n);
    setMtime(src + n, 2000000000);
  }
  struct Want {
    int level;
    uint8_t os;  // level 0: 'U' with the Unix area, else none
    bool mode;
  };
  auto check = [&](const std::map<std::string, Want>& want) {
    auto r = lzh::ArchiveReader::open(arc);
    ASSERT_TRUE(r) << r.error().message();
    for (const lzh::Entry& e : r->entries()) {
      auto w = want.find(e.name);
      if (w == want.end()) continue;
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.headerLevel, w->second.level);
      EXPECT_EQ(e.osId, w->second.os);
      EXPECT_EQ(e.unixMode.has_value(), w->second.mode);
      EXPECT_EQ(extracted(arc, e.name), "new " + e.name);
    }
  };
  auto r = run({"f", arc, src});
  ASSERT_EQ(r.rc, 0) << r.errors;
  // LHARK's OS id would make the new -lh5- data LHARK's; it was MS-DOS.
  check({{"DOS.TXT", {0, 0, false}},
         {"UNIX.TXT", {0, 'U', true}},
         {"M1.TXT", {1, 'M', false}},
         {"generic.txt", {2, 0, false}},
         {"LHARK.TXT", {1, 'M', false}},
         {"unix2.txt", {2, 'U', true}}});
  // A level switch moves the entry to that level; the OS stays. New entries
  // get the defaults, and an added file of an entry's name replaces it the
  // same way.
  setMtime(src + "DOS.TXT", 2000000100);
  setMtime(src + "M1.TXT", 2000000100);
  ASSERT_EQ(run({"f", "-h2", arc, src, "DOS.TXT"}).rc, 0);
  ASSERT_EQ(run({"a", arc, src, "new.txt", "M1.TXT"}).rc, 0);
  check({{"DOS.TXT", {2, 'M', false}}, {"new.txt", {2, 'U', true}}, {"M1.TXT", {1, 'M', false}}});
}

TEST(FreshenTimes, AnEditWithinTheStampsResolutionIsNotLost) {
  // Levels 0 and 1 keep MS-DOS times (2 s steps). A file changed within the
  // step after the stored time is compared by its contents.
  for (const char* level : {"-h0", "-h1", "-h2"}) {
    TempDir dir;
    std::string arc = dir.file("a.lzh"), work = dir.path() + "/w/";
    dir.write("w/memo.txt", "first");
    setMtime(work + "memo.txt", 1700000000);
    ASSERT_EQ(run({"a", level, arc, work, "memo.txt"}).rc, 0);
    auto before = rawEntries(arc);
    // Unchanged, time a fraction later: stays.
    setMtime(work + "memo.txt", 1700000000, 600000000);
    EXPECT_EQ(run({"f", level, arc, work, "memo.txt"}).rc, 0);
    EXPECT_EQ(rawEntries(arc), before) << level;
    // Edited within the same second: written.
    dir.write("w/memo.txt", "second");
    setMtime(work + "memo.txt", 1700000000, 700000000);
    EXPECT_EQ(run({"f", level, arc, work, "memo.txt"}).rc, 0);
    EXPECT_EQ(extracted(arc, "memo.txt"), "second") << level;
  }
}

TEST_F(WriteCommands, DeleteDropsEntriesAndRefusesUnknownNames) {
  auto r = run({"d", arc, "two.txt", "nothere"});
  EXPECT_EQ(r.rc, lzh::kResultEntryNotFound);
  EXPECT_EQ(rawEntries(arc), before);
  r = run({"d", arc, "two.txt"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  auto after = rawEntries(arc);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[2]);
  // A name that is some entry's exact name selects that entry only, even
  // when it holds wildcard characters.
  dir.write("src/what?.txt", "q");
  dir.write("src/whatx.txt", "x");
  ASSERT_EQ(run({"a", arc, src, "what?.txt", "whatx.txt"}).rc, 0);
  ASSERT_EQ(run({"d", arc, "what?.txt"}).rc, 0);
  EXPECT_EQ(entryNames(arc).back(), "whatx.txt");
  EXPECT_EQ(run({"d", arc, "what?.txt"}).rc, 0);  // now a pattern: whatx.txt
  EXPECT_EQ(entryNames(arc).size(), 2u);
  // Wildcards; deleting everything leaves an empty archive.
  ASSERT_EQ(run({"d", arc, "*"}).rc, 0);
  EXPECT_EQ(readFile(arc), std::string(1, '\0'));
  EXPECT_EQ(run({"l", arc}).rc, 0);
}

TEST_F(WriteCommands, MoveDeletesTheSourcesOnlyAfterWriting) {
  dir.write("src/m1.txt", "move me");
  dir.write("src/sub/m2.txt", "me too");
  auto r = run({"m", "-r", arc, src, "m1.txt", "sub"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_EQ(entryNames(arc),
            (std::vector<std::string>{"one.txt", "two.txt", "three.bin", "m1.txt", "sub", "sub/m2.txt"}));
  struct stat st;
  EXPECT_NE(::stat((src + "m1.txt").c_str(), &st), 0);
  EXPECT_NE(::stat((src + "sub").c_str(), &st), 0);
  EXPECT_EQ(extracted(arc, "sub/m2.txt"), "me too");

  // A failed write keeps the sources.
  dir.write("src/m3.txt", "stay");
  command_test::FaultyFileIo io;
  io.failAt = 2;
  EXPECT_NE(run({"m", arc, src, "m3.txt"}, &io).rc, 0);
  EXPECT_EQ(::stat((src + "m3.txt").c_str(), &st), 0);
}

TEST_F(WriteCommands, RecursionStoresFoldersAndSkipsTheArchiveItself) {
  dir.write("tree/b.txt", "b");
  dir.write("tree/a/c.txt", "c");
  dir.write("tree/a/d/e.txt", "e");
  std::string tree = dir.path() + "/tree/";
  std::string inner = dir.file("tree/t.lzh");
  auto r = run({"a", "-r", inner, tree, "."});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_EQ(entryNames(inner), (std::vector<std::string>{"a", "a/c.txt", "a/d", "a/d/e.txt", "b.txt"}));
  auto rd = lzh::ArchiveReader::open(inner);
  ASSERT_TRUE(rd);
  EXPECT_TRUE(rd->entries()[0].isDirectory);
  // Without -r a folder is a directory entry alone.
  ASSERT_EQ(run({"a", arc, tree, "a"}).rc, 0);
  EXPECT_EQ(entryNames(arc).back(), "a");
  // Two different files under one stored name.
  dir.write("x/one.txt", "other");
  r = run({"a", arc, src + "one.txt", dir.file("x/one.txt")});
  EXPECT_EQ(r.rc, lzh::kResultBadCommandLine);
}

TEST_F(WriteCommands, KeepsModeSelfExtractingPrefixAndTrailer) {
  ::chmod(arc.c_str(), 0640);
  std::string stub = "MZ self-extracting stub " + std::string(3000, 'x');
  std::string plain = readFile(arc);
  dir.write("out/sfx.exe", stub + plain + "TRAILER");
  std::string sfx = dir.file("out/sfx.exe");
  ::chmod(sfx.c_str(), 0751);
  dir.write("src/extra.txt", "extra");
  ASSERT_EQ(run({"a", arc, src, "extra.txt"}).rc, 0);
  ASSERT_EQ(run({"a", sfx, src, "extra.txt"}).rc, 0);
  struct stat st;
  ASSERT_EQ(::stat(arc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(sfx.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  std::string now = readFile(sfx);
  EXPECT_EQ(now.substr(0, stub.size()), stub);
  // The members as in the plain archive, and what followed the end marker.
  EXPECT_EQ(now.substr(stub.size()), readFile(arc) + "TRAILER");
}

TEST_F(WriteCommands, DeletingEveryEntryOfASelfExtractingArchiveIsRefusedWithItsReason) {
  const std::string sfx = dir.file("out/all.exe");
  dir.write("out/all.exe", "MZ self-extracting stub " + std::string(3000, 'x') + readFile(arc));
  const std::string before = readFile(sfx);
  const auto r = run({"d", sfx, "*"});
  EXPECT_EQ(r.rc, lzh::kResultBadCommandLine);
  EXPECT_NE(r.errors.find("self-extracting"), std::string::npos) << r.errors;
  EXPECT_EQ(readFile(sfx), before);
  // One entry fewer is an ordinary rewrite.
  ASSERT_GE(entryNames(sfx).size(), 2u);
  EXPECT_EQ(run({"d", sfx, entryNames(sfx).front()}).rc, 0);
}

// A large rewrite reserves the disk space of the bytes it copies at once;
// what it drops must not stay reserved behind the new archive's end.
TEST_F(WriteCommands, ALargeRewriteTakesNoMoreDiskThanItsBytes) {
  std::string noise(2 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  dir.write("src/keep.bin", noise);
  std::reverse(noise.begin(), noise.end());
  dir.write("src/drop.bin", noise);
  std::string big = dir.file("out/big.lzh");
  ASSERT_EQ(run({"a", "-z", big, src, "keep.bin", "drop.bin", "two.txt"}).rc, 0);
  auto onDisk = [&] {
    struct stat st;
    EXPECT_EQ(::stat(big.c_str(), &st), 0);
    return std::pair<uint64_t, uint64_t>(static_cast<uint64_t>(st.st_blocks) * 512, st.st_size);
  };
  for (std::vector<std::string> args :
       {std::vector<std::string>{"d", big, "drop.bin"}, {"a", big, src, "one.txt"}, {"d", big, "two.txt"}}) {
    ASSERT_EQ(run(args).rc, 0) << args[0];
    auto [used, size] = onDisk();
    EXPECT_LE(used, size + (256 << 10)) << args[0];
  }
  EXPECT_EQ(entryNames(big), (std::vector<std::string>{"keep.bin", "one.txt"}));
}

TEST_F(WriteCommands, LeavesAWriteProtectedArchiveAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  ::chmod(arc.c_str(), 0444);
  dir.write("src/extra.txt", "extra");
  EXPECT_EQ(run({"a", arc, src, "extra.txt"}).rc, lzh::kResultIoError);
  EXPECT_EQ(rawEntries(arc), before);
}

TEST_F(WriteCommands, RefusesToRewriteADamagedArchive) {
  std::string bytes = readFile(arc);
  auto r = lzh::ArchiveReader::open(arc);
  ASSERT_TRUE(r);
  // Break the second header's method so the walk stops there.
  bytes[r->entries()[1].headerOffset + 3] = 'X';
  dir.write("out/a.lzh", bytes);
  dir.write("src/extra.txt", "extra");
  auto res = run({"a", arc, src, "extra.txt"});
  EXPECT_NE(res.rc, 0);
  EXPECT_EQ(readFile(arc), bytes);
  EXPECT_EQ(run({"d", arc, "one.txt"}).rc == 0, false);
  EXPECT_EQ(readFile(arc), bytes);
}

// A rewrite copies kept entries without decoding them: a header that
// fails its check (met by the walk) is always told, damaged data only with
// --check-kept, which decodes every kept entry.
TEST_F(WriteCommands, CopyingADamagedEntrySaysSo) {
  const std::string bytes = readFile(arc);
  auto r = lzh::ArchiveReader::open(arc);
  ASSERT_TRUE(r);
  const lzh::Entry& two = r->entries()[1];
  std::string dataDamaged = bytes;
  dataDamaged[two.dataOffset + two.packedSize - 1] ^= 0x20;
  std::string headerDamaged = bytes;
  headerDamaged[two.headerOffset + 15] ^= 0x01;  // its time: the header CRC fails
  dir.write("src/extra.txt", "extra");
  dir.write("src/two.txt", "two, edited");
  setMtime(src + "two.txt", 1700000100);
  struct Case {
    const char* what;
    const std::string& archive;
    std::vector<std::string> args;
    bool noted;  // two.txt is copied as it is, and its damage is told
  };
  const Case cases[] = {
      {"data, checked", dataDamaged, {"a", "--check-kept", arc, src, "extra.txt"}, true},
      {"data, checked", dataDamaged, {"d", "--check-kept", arc, "one.txt"}, true},
      {"data, checked", dataDamaged, {"f", "--check-kept", arc, src, "two.txt"}, false},
      {"data, checked", dataDamaged, {"d", "--check-kept", arc, "two.txt"}, false},
      {"data", dataDamaged, {"a", arc, src, "extra.txt"}, false},
      {"data", dataDamaged, {"d", arc, "one.txt"}, false},
      {"header", headerDamaged, {"a", arc, src, "extra.txt"}, true},
      {"header", headerDamaged, {"d", arc, "one.txt"}, true},
      {"header, checked", headerDamaged, {"d", "--check-kept", arc, "one.txt"}, true},
      {"header", headerDamaged, {"d", arc, "two.txt"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.args[0] + " " + c.args.back());
    dir.write("out/a.lzh", c.archive);
    auto res = run(c.args);
    ASSERT_EQ(res.rc, 0) << res.errors;
    const size_t note = res.messages.find("note: ");
    EXPECT_EQ(note != std::string::npos, c.noted) << res.messages;
    if (c.noted) {
      EXPECT_NE(res.messages.find(" in two.txt", note), std::string::npos) << res.messages;
      EXPECT_NE(res.messages.find("copied unchanged, damage included"), std::string::npos) << res.messages;
      // One note for the one entry.
      EXPECT_EQ(res.messages.find("note: ", note + 1), std::string::npos) << res.messages;
    }
  }
}

TEST_F(WriteCommands, WritesThroughASymbolicLinkToTheArchive) {
  std::string link = dir.file("link.lzh");
  ASSERT_EQ(::symlink(arc.c_str(), link.c_str()), 0);
  dir.write("src/extra.txt", "extra");
  ASSERT_EQ(run({"a", link, src, "extra.txt"}).rc, 0);
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(entryNames(arc).back(), "extra.txt");
}

}  // namespace

namespace {


}  // namespace

// Small files are made on worker threads ahead of their turn, larger ones
// streamed in turn; the archive must not depend on which, nor on how many
// processors there are, and the first failing file in the archive's order
// is the one reported.
TEST_F(WriteCommands, ManyFilesGiveTheSameArchiveOnAnyNumberOfProcessors) {
  std::string big;
  for (int i = 0; big.size() < (600 << 10); ++i) big += "line " + std::to_string(i * 7919 % 10007) + "\n";
  for (int i = 0; i < 150; ++i) {
    std::string name = "many/d" + std::to_string(i / 50) + "/f" + std::to_string(i % 50) + ".txt";
    std::string text;
    for (int k = 0; k < i * 13 % 400; ++k) text += "word" + std::to_string(k * i % 97) + " ";
    if (i % 37 == 5) text = std::string(static_cast<size_t>(i) * 10, '\0');  // runs of one byte
    if (i % 41 == 7) text.clear();
    dir.write(name, i == 77 ? big : text);
    setMtime(dir.file(name), 1700000000 + i);
  }
  const std::string tree = dir.path() + "/";
  std::string first;
  for (unsigned n : {1u, 2u, 0u}) {
    SCOPED_TRACE("processors " + std::to_string(n));
    onProcessors(n, [&] {
      const std::string out = dir.file("out/many" + std::to_string(n) + ".lzh");
      auto r = run({"a", "-r", out, tree, "many"});
      ASSERT_EQ(r.rc, 0) << r.errors;
      if (first.empty())
        first = readFile(out);
      else
        EXPECT_TRUE(readFile(out) == first) << "the archive depends on the processors";
    });
  }
  ASSERT_EQ(entryNames(dir.file("out/many1.lzh")).size(), 154u);
  EXPECT_EQ(extracted(dir.file("out/many1.lzh"), "many/d1/f27.txt"), big);

  // Two files whose reads fail (links to /proc/self/mem, followed: reading
  // it at offset 0 is an I/O error): the earlier one in the archive is
  // named, and nothing is written.
  for (const char* name : {"many/d0/f30.txt", "many/d2/f10.txt"}) {
    ::unlink(dir.file(name).c_str());
    ASSERT_EQ(::symlink("/proc/self/mem", dir.file(name).c_str()), 0);
  }
  onProcessors(0, [&] {
    const std::string out = dir.file("out/broken.lzh");
    auto r = run({"a", "-r", "-L", out, tree, "many"});
    EXPECT_EQ(r.rc, lzh::kResultIoError);
    EXPECT_NE(r.errors.find("d0/f30.txt"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("d2/f10.txt"), std::string::npos) << r.errors;
    struct stat st;
    EXPECT_NE(::stat(out.c_str(), &st), 0);
  });
}
