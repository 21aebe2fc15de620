// a, u and m of folder trees: the files are walked while the archive is
// written, so what is stored, in which order, what is refused and what m
// deletes must not depend on how far the walk is ahead of the writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lzh/result_codes.h"
#include "tests/lzh/command_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using command_test::entryNames;
using command_test::rawEntries;
using command_test::run;
using testing_support::readFile;
using testing_support::TempDir;


bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Names that sort differently one folder at a time than as whole paths
// ('-' and '.' come before '/'), and a folder deep enough to be left and
// entered again.
class AddTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"t/a/x.txt", "t/a/y/z.txt", "t/a-b.txt", "t/a.txt", "t/B.txt", "t/b/c/d/e.txt",
                          "t/b/c/f.txt", "t/b/c.txt"})
      dir.write(f, std::string("data of ") + f);
    base = dir.path() + "/";
    arc = dir.file("out/a.lzh");
    dir.write("out/.keep", "");
  }
  TempDir dir;
  std::string base, arc;
};

TEST_F(AddTree, StoresEachFolderBeforeItsContentsInNameOrder) {
  const std::vector<std::string> tree = {"t",     "t/B.txt",       "t/a",     "t/a/x.txt", "t/a/y",
                                         "t/a/y/z.txt", "t/a-b.txt", "t/a.txt", "t/b",       "t/b/c",
                                         "t/b/c/d", "t/b/c/d/e.txt", "t/b/c/f.txt", "t/b/c.txt"};
  auto r = run({"a", "-r", arc, base, "t"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_EQ(entryNames(arc), tree);
  std::string told;
  for (const std::string& n : tree) told += "added " + n + "\n";
  EXPECT_EQ(r.messages, told);

  // Adding to it: the old entries stay in place (one replaced there), new
  // files follow in the walk's order, and each file is noted in that order.
  dir.write("t/a/new.txt", "new");
  dir.write("t/a.txt", "changed");
  dir.write("t/zz.txt", "last");
  r = run({"a", "-r", arc, base, "t/a", "t/a.txt", "t/zz.txt"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  std::vector<std::string> after = tree;
  after.insert(after.end(), {"t/a/new.txt", "t/zz.txt"});
  EXPECT_EQ(entryNames(arc), after);
  EXPECT_EQ(r.messages,
            "replaced t/a\nadded t/a/new.txt\nreplaced t/a/x.txt\nreplaced t/a/y\nreplaced t/a/y/z.txt\n"
            "replaced t/a.txt\nadded t/zz.txt\n");
  auto p = run({"p", arc, "t/a.txt"});
  EXPECT_EQ(p.printed, "changed");
}

// Two arguments can give the same stored name only when one lies in the
// other or both have one name: the same file twice is stored once, two
// different files under one name are refused and nothing is written.
TEST_F(AddTree, OverlappingArgumentsStoreAFileOnceAndRefuseTwoFilesUnderOneName) {
  dir.write("other/t/a/x.txt", "another x");
  dir.write("other/t/only.txt", "only here");
  ASSERT_EQ(run({"a", arc, base, "t/B.txt"}).rc, 0);
  const auto before = rawEntries(arc);
  struct Case {
    std::vector<std::string> files;
    bool refused;
    size_t entries;  // in the archive afterwards; 0: not counted
  };
  const std::string other = dir.path() + "/other/t";  // stored as "t"
  const Case cases[] = {
      {{"t", "t"}, false, 14},
      {{"t", "t/b/c"}, false, 14},
      {{"t/b/c", "t"}, false, 14},
      {{"t/a/x.txt", "t/a", "./t/a/"}, false, 5},
      {{"t/b", "."}, false, 0},
      {{"t", other}, true, 0},
      {{other, "t/a"}, true, 0},
      {{"t/a/x.txt", other}, true, 0},  // met deep in the second walk
      {{"t/b", other}, false, 11},      // the other "t" has no "b"
  };
  const std::string copy = dir.file("out/copy.lzh");
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& f : c.files) shown += f + " ";
    SCOPED_TRACE(shown);
    dir.write("out/copy.lzh", readFile(arc));
    std::vector<std::string> args = {"a", "-r", copy, base};
    args.insert(args.end(), c.files.begin(), c.files.end());
    auto r = run(args);
    if (c.refused) {
      EXPECT_EQ(r.rc, lzh::kResultBadCommandLine) << r.errors;
      EXPECT_NE(r.errors.find("would both be stored"), std::string::npos) << r.errors;
      EXPECT_EQ(rawEntries(copy), before);
      continue;
    }
    ASSERT_EQ(r.rc, 0) << r.errors;
    std::vector<std::string> got = entryNames(copy);
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a name stored twice";
    if (c.entries) {
      EXPECT_EQ(got.size(), c.entries);
    }
  }
}

// A file listed in a folder that is gone when the walk comes to it, while
// the archive is being written: it is named and left out, the rest is
// stored, and the command says it is not complete.
TEST_F(AddTree, AFileVanishingDuringTheWalkIsNamedAndLeftOut) {
  for (int i = 0; i < 400; ++i) dir.write("t/m/f" + std::to_string(1000 + i) + ".txt", "small file");
  dir.write("kept.txt", "kept");
  ASSERT_EQ(run({"a", arc, base, "kept.txt"}).rc, 0);
  command_test::FaultyFileIo io;
  const std::string victim = dir.file("t/m/f1350.txt");
  bool removed = false;
  io.onOperation = [&](const std::string& op) {
    // The kept entry is copied before any new member is written: the walk
    // has looked only a little way ahead by then.
    if (op == "copy" && !removed) removed = ::unlink(victim.c_str()) == 0;
  };
  auto r = run({"a", "-r", arc, base, "t"}, &io);
  ASSERT_TRUE(removed);
  EXPECT_EQ(r.rc, lzh::kResultSkippedFiles) << r.errors;
  EXPECT_NE(r.errors.find("f1350.txt: skipped, vanished during the walk"), std::string::npos) << r.errors;
  const std::vector<std::string> names = entryNames(arc);
  EXPECT_EQ(names.size(), 1u + 14u + 1u + 399u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "t/m/f1350.txt"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "t/m/f1351.txt"), 1);
  EXPECT_EQ(command_test::tempFilesIn(dir.path() + "/out"), std::vector<std::string>{});
}

// A file the walk met that is gone when its turn comes (the walk looks
// ahead of the writer): named and left out as well, not noted as added.
TEST_F(AddTree, AFileVanishingBeforeItsTurnIsNamedAndLeftOut) {
  std::string noise(1536 << 10, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  dir.write("t/m/a-big.bin", noise);
  // Larger than the members made ahead of their turn: opened in turn.
  const std::string victim = dir.write("t/m/b-victim.bin", std::string(300000, 'v'));
  dir.write("t/m/c.txt", "c");
  command_test::FaultyFileIo io;
  bool removed = false;
  io.onOperation = [&](const std::string& op) {
    if (op == "write" && !removed) removed = ::unlink(victim.c_str()) == 0;
  };
  auto r = run({"m", "-r", arc, base, "t/m"}, &io);
  ASSERT_TRUE(removed);
  EXPECT_EQ(r.rc, lzh::kResultSkippedFiles) << r.errors;
  EXPECT_NE(r.errors.find("b-victim.bin: skipped, vanished during the walk"), std::string::npos) << r.errors;
  EXPECT_EQ(r.messages.find("b-victim"), std::string::npos) << r.messages;
  EXPECT_EQ(entryNames(arc), (std::vector<std::string>{"t/m", "t/m/a-big.bin", "t/m/c.txt"}));
  // m deleted what it stored, and said nothing of the file it did not.
  EXPECT_FALSE(exists(base + "t/m"));
  EXPECT_EQ(r.errors.find("not deleted"), std::string::npos) << r.errors;
}

// A file operation layer that changes one byte in the middle of the first
// large write: what a faulty disk or file system could do to a member
// just made.
class ChangingWriteIo : public command_test::FaultyFileIo {
 public:
  ssize_t write(int fd, const void* buf, size_t n) override {
    if (changed_ || n < 1000) return FaultyFileIo::write(fd, buf, n);
    changed_ = true;
    std::string copy(static_cast<const char*>(buf), n);
    copy[n / 2] ^= 0x01;
    return FaultyFileIo::write(fd, copy.data(), n);
  }

 private:
  bool changed_ = false;
};

// The members the walk gives are not held for the read-back check, which
// must still decode each of them from the finished file.
TEST_F(AddTree, AnAddedMemberThatDoesNotReadBackIsCaught) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  for (int i = 0; i < 20; ++i) dir.write("t/m/f" + std::to_string(10 + i) + ".txt", text + std::to_string(i));
  dir.write("kept.txt", "kept");
  ASSERT_EQ(run({"a", arc, base, "kept.txt"}).rc, 0);
  const std::string before = readFile(arc);
  ChangingWriteIo io;
  auto r = run({"a", "-r", arc, base, "t"}, &io);
  EXPECT_NE(r.rc, 0);
  EXPECT_NE(r.errors.find("did not read back as written"), std::string::npos) << r.errors;
  EXPECT_EQ(readFile(arc), before);
  EXPECT_EQ(command_test::tempFilesIn(dir.path() + "/out"), std::vector<std::string>{});
}

// m deletes what it stored, replaced entries included, and nothing it
// skipped: the archive inside the tree, the folders still holding it. The
// archive's folder is walked while the new archive is written beside it:
// that file is not stored either. A link is stored as a link, and deleted
// as one: what it leads to stays.
TEST_F(AddTree, MoveDeletesExactlyTheFilesItStored) {
  ASSERT_EQ(::symlink((base + "t/b").c_str(), (base + "t/a/link").c_str()), 0);
  const std::string inner = base + "t/b/c/inner.lzh";
  ASSERT_EQ(run({"a", inner, base, "t/B.txt"}).rc, 0);
  auto r = run({"m", "-r", inner, base, "t"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_NE(r.messages.find("added t/a/link\n"), std::string::npos) << r.messages;
  EXPECT_EQ(entryNames(inner).size(), 15u);  // t/B.txt was there, replaced in place
  EXPECT_TRUE(exists(inner));
  EXPECT_FALSE(exists(base + "t/a/link"));
  for (const char* kept : {"t", "t/b", "t/b/c"}) EXPECT_TRUE(exists(base + kept)) << kept;
  for (const char* gone : {"t/B.txt", "t/a", "t/a.txt", "t/a-b.txt", "t/a/x.txt", "t/a/y", "t/b/c/d",
                           "t/b/c/f.txt", "t/b/c.txt"})
    EXPECT_FALSE(exists(base + gone)) << gone;
}

// Notes for many files wait outside memory; all of them are told, in
// order, and only once the archive is written.
TEST_F(AddTree, EveryNoteOfALargeTreeIsToldInOrder) {
  const std::string longName(180, 'n');
  std::string told = "added big\n";
  for (int i = 0; i < 1600; ++i) {
    const std::string name = "big/" + std::to_string(10000 + i) + longName;
    dir.write(name, "");
    told += "added " + name + "\n";
  }
  auto r = run({"a", "-r", arc, base, "big"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_TRUE(r.messages == told) << r.messages.size() << " bytes told, " << told.size() << " expected";

  command_test::FaultyFileIo io;
  io.failAt = 3;
  r = run({"a", "-r", dir.file("out/b.lzh"), base, "big"}, &io);
  EXPECT_NE(r.rc, 0);
  EXPECT_EQ(r.messages, "");
}

}  // namespace
