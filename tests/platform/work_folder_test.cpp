// The work folder's checks, over real folders.
#include "platform/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/held_lock.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

QString q(const std::string& s) { return QString::fromStdString(s); }

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(WorkFolder, AMissingOneIsMadeForItsOwnerOnly) {
  TempDir dir;
  const mode_t saved = ::umask(0);  // the mode must not depend on the umask
  EXPECT_EQ(PrepareWorkFolder(q(dir.file("data/kobune/temp/"))), QString());
  ::umask(saved);
  EXPECT_EQ(modeOf(dir.file("data/kobune/temp")), 0700u);
  EXPECT_EQ(modeOf(dir.file("data/kobune")), 0700u);
  // Made once, it is fine as it is.
  EXPECT_EQ(PrepareWorkFolder(q(dir.file("data/kobune/temp/"))), QString());
}

TEST(WorkFolder, UnsafeOrUnmakeableOnesAreRefusedWithTheReason) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;  // makes "w" what it should be
    QString reason;
  };
  const std::vector<Case> cases = {
      {"a private folder",
       [](const TempDir& d) { fs::create_directory(d.file("w")), ::chmod(d.file("w").c_str(), 0700); },
       QString()},
      {"a folder others may read",
       [](const TempDir& d) { fs::create_directory(d.file("w")), ::chmod(d.file("w").c_str(), 0755); },
       QString()},
      {"a link to a private folder",
       [](const TempDir& d) {
         fs::create_directory(d.file("real"));
         ::chmod(d.file("real").c_str(), 0700);
         fs::create_directory_symlink(d.file("real"), d.file("w"));
       },
       QStringLiteral("シンボリックリンクです")},
      {"a dangling link", [](const TempDir& d) { fs::create_symlink(d.file("none"), d.file("w")); },
       QStringLiteral("シンボリックリンクです")},
      {"a file", [](const TempDir& d) { d.write("w", "x"); }, QStringLiteral("フォルダーではありません")},
      {"writable by others",
       [](const TempDir& d) { fs::create_directory(d.file("w")), ::chmod(d.file("w").c_str(), 0703); },
       QStringLiteral("ほかのユーザーも書き込めます")},
      {"writable by the group",
       [](const TempDir& d) { fs::create_directory(d.file("w")), ::chmod(d.file("w").c_str(), 0730); },
       QStringLiteral("ほかのユーザーも書き込めます")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir);
    EXPECT_EQ(PrepareWorkFolder(q(dir.file("w/"))), c.reason);
  }
  // A folder that cannot be made: a file stands where its parent should.
  TempDir dir;
  dir.write("parent", "a file");
  EXPECT_TRUE(PrepareWorkFolder(q(dir.file("parent/temp/"))).startsWith(QStringLiteral("作成できません：")));
  EXPECT_NE(PrepareWorkFolder(QString()), QString());
}

TEST(WorkFolder, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  TempDir dir;
  fs::create_directory(dir.file("w"));
  ::chmod(dir.file("w").c_str(), 0700);
  ASSERT_EQ(::chown(dir.file("w").c_str(), 65534, 65534), 0);
  EXPECT_EQ(PrepareWorkFolder(q(dir.file("w"))), QStringLiteral("ほかのユーザーのフォルダーです"));
}

// A second instance that could not find the first must not share, and
// empty, its work folder; this process may prepare its own again and again.
TEST(WorkFolder, OneHeldByAnotherProcessIsRefusedUntilItLetsGo) {
  TempDir dir;
  const std::string w = dir.file("w");
  fs::create_directory(w);
  ::chmod(w.c_str(), 0700);
  {
    testing_support::HeldLock other(w, LOCK_EX);
    ASSERT_TRUE(other.held());
    EXPECT_EQ(PrepareWorkFolder(q(w + "/")), WorkFolderInUseReason());
    EXPECT_EQ(PrepareWorkFolder(q(w + "/")), WorkFolderInUseReason()) << "refused each time, not only at the start";
  }
  EXPECT_EQ(PrepareWorkFolder(q(w + "/")), QString());
  EXPECT_EQ(PrepareWorkFolder(q(w)), QString()) << "held by this process, it is this process's";
  testing_support::HeldLock later(w, LOCK_EX | LOCK_NB);
  EXPECT_FALSE(later.held()) << "the folder stays held for as long as the process runs";
}

TEST(WorkFolder, EmptyingNeverFollowsALink) {
  TempDir dir;
  const std::string keep = dir.write("outside/keep.txt", "keep");
  dir.write("outside/sub/deep.txt", "deep");
  dir.write("w/a.txt", "a");
  dir.write("w/sub/b.txt", "b");
  fs::create_directory_symlink(dir.file("outside"), dir.file("w/sub/link"));
  fs::create_symlink(dir.file("outside/keep.txt"), dir.file("w/file-link"));
  EXPECT_EQ(EmptyFolderWithoutFollowingLinks(q(dir.file("w/"))), QStringList());
  EXPECT_TRUE(fs::is_directory(dir.file("w")));
  EXPECT_TRUE(fs::is_empty(dir.file("w")));
  EXPECT_EQ(readFile(keep), "keep");
  EXPECT_EQ(readFile(dir.file("outside/sub/deep.txt")), "deep");
  // A work folder that is itself a link: nothing behind it is touched.
  fs::create_directory_symlink(dir.file("outside"), dir.file("v"));
  EXPECT_EQ(EmptyFolderWithoutFollowingLinks(q(dir.file("v/"))), QStringList()) << "left alone on purpose";
  EXPECT_EQ(readFile(keep), "keep");
  EXPECT_TRUE(fs::is_symlink(dir.file("v")));
}

// A chain of folders "d" below the folder fd, count deep; false when one
// could not be made. Made by descriptor: the path grows past PATH_MAX.
bool makeChain(int fd, int count) {
  fd = ::dup(fd);
  for (int i = 0; i < count && fd >= 0; ++i) {
    const int sub = ::mkdirat(fd, "d", 0700) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY) : -1;
    ::close(fd);
    fd = sub;
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Removes what the folder fd holds at any depth (what the emptying left).
void removeAllBelow(int fd) {
  DIR* d = ::fdopendir(::dup(fd));
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  ::closedir(d);
  for (const std::string& n : names) {
    if (::unlinkat(fd, n.c_str(), 0) == 0) continue;
    const int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub >= 0) {
      removeAllBelow(sub);
      ::close(sub);
    }
    ::unlinkat(fd, n.c_str(), AT_REMOVEDIR);
  }
}

// What the emptying cannot remove it names, with the reason, and it goes on
// with the rest: a folder too deep to walk (whoever runs the test), and a
// file in a folder that may not be written to (not for root, whom no mode
// stops).
TEST(WorkFolder, EmptyingNamesWhatItCouldNotRemove) {
  TempDir dir;
  dir.write("w/a.txt", "a");
  dir.write("w/z/b.txt", "b");
  const int w = ::open(dir.file("w").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(w, 0);
  ASSERT_EQ(::mkdirat(w, "deep", 0700), 0);
  const int deep = ::openat(w, "deep", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(makeChain(deep, 4100));
  dir.write("w/locked/c.txt", "c");
  ::chmod(dir.file("w/locked").c_str(), 0500);
  const bool modesBind = ::access(dir.file("w/locked").c_str(), W_OK) != 0;

  const QStringList left = EmptyFolderWithoutFollowingLinks(q(dir.file("w")));
  QString deepest = q(dir.file("w/deep"));
  for (int i = 0; i < 4096; ++i) deepest += QStringLiteral("/d");
  QStringList expected{deepest + QStringLiteral("（") + QString::fromLocal8Bit(std::strerror(ENOTEMPTY)) +
                       QStringLiteral("）")};
  if (modesBind)
    expected.prepend(q(dir.file("w/locked/c.txt")) + QStringLiteral("（") +
                     QString::fromLocal8Bit(std::strerror(EACCES)) + QStringLiteral("）"));
  QStringList sorted = left;
  sorted.sort();
  expected.sort();
  EXPECT_EQ(sorted, expected) << "each once, its folders on the way not named again";
  EXPECT_FALSE(fs::exists(dir.file("w/a.txt")));
  EXPECT_FALSE(fs::exists(dir.file("w/z")));

  ::chmod(dir.file("w/locked").c_str(), 0700);
  removeAllBelow(deep);
  ::close(deep);
  ::close(w);
}

}  // namespace
