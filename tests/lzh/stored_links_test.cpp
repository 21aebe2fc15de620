// Symbolic links in a, u, m: stored as links (never followed unless -L),
// kept by rewrites, and extracted into the same tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include <filesystem>
#include <map>
#include <string>

#include "lzh/result_codes.h"
#include "tests/lzh/command_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using command_test::entryNames;
using command_test::run;
using testing_support::readFile;
using testing_support::TempDir;

// Every path below root, with what stands there: a folder, a file's
// contents or a link's target. Links are never followed.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink())
      tree[rel] = "link to " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      tree[rel] = "folder";
    else
      tree[rel] = "file " + readFile(it->path().string());
  }
  return tree;
}

// A tree with links to a file, to a folder (which would loop if followed),
// to nothing, and across folders.
class StoredLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("src/t/f.txt", "file");
    dir.write("src/t/sub/g.txt", "deep");
    link("f.txt", "t/to-file");
    link("sub", "t/to-folder");
    link(".", "t/sub/to-itself");
    link("../nowhere/x", "t/sub/dangling");
    link("../f.txt", "t/sub/up");
    base = dir.path() + "/src/";
    arc = dir.file("a.lzh");
  }
  void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/src/" + at).c_str()), 0) << at;
  }
  TempDir dir;
  std::string base, arc;
};

TEST_F(StoredLinks, ATreeComesBackTheSameAtEveryHeaderLevel) {
  for (const char* level : {"-h0", "-h1", "-h2"}) {
    SCOPED_TRACE(level);
    fs::remove(arc);
    auto r = run({"a", "-r", level, arc, base, "t"});
    ASSERT_EQ(r.rc, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    const std::string out = dir.file(std::string("out") + level + "/");
    r = run({"x", arc, out});
    ASSERT_EQ(r.rc, 0) << r.errors;
    EXPECT_EQ(treeOf(out + "t"), treeOf(base + "t"));
  }
}

// A link named on the command line is a link too; -L stores what links
// lead to, enters a linked folder once per road down (a link to a folder
// it lies in is left out with a note) and keeps a dangling link a link.
TEST_F(StoredLinks, FollowingLinksStoresWhatTheyLeadTo) {
  auto r = run({"a", arc, base, "t/to-file"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  r = run({"x", arc, dir.file("named/")});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_TRUE(fs::is_symlink(dir.file("named/t/to-file")));

  r = run({"a", "-r", "-L", dir.file("b.lzh"), base, "t"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_NE(r.messages.find("(a link to a folder it lies in)"), std::string::npos) << r.messages;
  r = run({"x", dir.file("b.lzh"), dir.file("followed/")});
  ASSERT_EQ(r.rc, 0) << r.errors;
  const std::map<std::string, std::string> want = {
      {"f.txt", "file file"},
      {"sub", "folder"},
      {"sub/dangling", "link to ../nowhere/x"},
      {"sub/g.txt", "file deep"},
      {"sub/up", "file file"},
      {"to-file", "file file"},
      {"to-folder", "folder"},
      {"to-folder/dangling", "link to ../nowhere/x"},
      {"to-folder/g.txt", "file deep"},
      {"to-folder/up", "file file"},
  };
  EXPECT_EQ(treeOf(dir.file("followed/t")), want);
}

// u, f and d copy link entries as they are; u replaces one by the link
// standing there now.
TEST_F(StoredLinks, RewritesKeepLinkEntries) {
  ASSERT_EQ(run({"a", "-r", arc, base, "t"}).rc, 0);
  const size_t count = entryNames(arc).size();
  dir.write("src/t/f.txt", "changed");
  fs::last_write_time(dir.file("src/t/f.txt"), fs::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_EQ(run({"f", arc, base}).rc, 0);
  ASSERT_EQ(run({"d", arc, "t/sub/g.txt"}).rc, 0);
  fs::remove(dir.file("src/t/to-file"));
  link("sub/g.txt", "t/to-file");
  struct timespec later[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("src/t/to-file").c_str(), later, AT_SYMLINK_NOFOLLOW), 0);
  auto r = run({"u", "-r", arc, base, "t"});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_EQ(entryNames(arc).size(), count);
  ASSERT_EQ(run({"x", arc, dir.file("out/")}).rc, 0);
  EXPECT_EQ(treeOf(dir.file("out/t")), treeOf(base + "t"));
}

}  // namespace
