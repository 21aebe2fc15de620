// a -r run by a user who cannot read everything in the tree: each file it
// cannot read is named and left out, the rest is stored, and the command
// ends with its own result code (tar, 7-Zip and jlha do the same).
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
using testing_support::runShell;
using testing_support::shq;
using testing_support::TempDir;

// Runs command as the user "nobody" (65534), who owns nothing here.
int asNobody(const std::string& command, std::string* out) {
  return runShell("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + shq(command) + " 2>&1", out);
}

TEST(UnreadableSources, AreNamedAndLeftOutWhileTheRestIsStored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tools as another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  dir.write("src/t/a.txt", "a");
  dir.write("src/t/b.txt", "b");
  dir.write("src/t/secret.txt", "root's");
  dir.write("src/t/private/inside.txt", "root's");
  ASSERT_EQ(::chmod(dir.file("src/t/secret.txt").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(dir.file("src/t/private").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.file("out").c_str(), 0777), 0);
  const std::vector<std::string> stored = {"t", "t/a.txt", "t/b.txt", "t/private"};

  struct Tool {
    std::string command;
    std::string archive;
  } tools[] = {
      {shq(LZH_TOOL_PATH) + " a -r " + shq(dir.file("out/lzh.lzh")) + " " + shq(dir.file("src/")) + " t",
       dir.file("out/lzh.lzh")},
      {"cd " + shq(dir.file("src")) + " && " + shq(LHA_TOOL_PATH) + " a " + shq(dir.file("out/lha.lzh")) + " t",
       dir.file("out/lha.lzh")},
  };
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.command);
    std::string out;
    EXPECT_EQ(asNobody(tool.command, &out), -lzh::kResultSkippedFiles) << out;
    EXPECT_NE(out.find("t/secret.txt: skipped, it cannot be read: Permission denied"), std::string::npos) << out;
    EXPECT_NE(out.find("t/private/: skipped, its contents cannot be read: Permission denied"), std::string::npos)
        << out;
    EXPECT_NE(out.find("finished, some files skipped (2 named above)"), std::string::npos) << out;
    EXPECT_EQ(entryNames(tool.archive), stored);
  }
}

}  // namespace
