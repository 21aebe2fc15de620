// Opening a file below a folder without a link leading out of it: with the
// system's own resolution, and on the road taken where that is missing.
#include "archive/file_beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(FileBeneath, LinksAreFollowedOnlyWhileTheyStayInside) {
  TempDir dir;
  dir.write("outside.txt", "outside");
  dir.write("base/in/file.txt", "inside");
  fs::create_symlink("in/file.txt", dir.file("base/near"));
  fs::create_symlink("in", dir.file("base/inward"));
  fs::create_symlink("../outside.txt", dir.file("base/out"));
  fs::create_symlink("..", dir.file("base/in/up"));
  fs::create_symlink(dir.file("base/in/file.txt"), dir.file("base/absolute"));
  const std::string base = dir.file("base") + "/";
  const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(baseFd, 0);
  struct Case {
    const char* rel;
    bool beneath;        // openBeneath opens it
    bool withoutLinks;   // so does the road without openat2
  } cases[] = {
      {"in/file.txt", true, true},     {"near", true, false},     {"inward/file.txt", true, false},
      {"out", false, false},           {"in/up/in/file.txt", true, false},
      {"in/up/../outside.txt", false, false}, {"absolute", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    for (int road = 0; road < 2; ++road) {
      const bool expected = road == 0 ? c.beneath : c.withoutLinks;
      errno = 0;
      const int fd = road == 0 ? lzh::openBeneath(base, c.rel, O_RDONLY) : lzh::openWithoutLinks(baseFd, c.rel, O_RDONLY);
      if (fd >= 0) ::close(fd);
      EXPECT_EQ(fd >= 0, expected) << "road " << road;
      if (!expected) {
        EXPECT_EQ(errno, EXDEV) << "road " << road;
      }
    }
  }
  ::close(baseFd);
  errno = 0;
  EXPECT_LT(lzh::openBeneath(base, "missing.txt", O_RDONLY), 0);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
