// `l -U` and `v -U` print what lhasa prints for the same archive: archive
// managers parse lhasa's columns today, so ours must line up with them.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using testing_support::haveProgram;
using testing_support::runPeer;
using testing_support::runShell;
using testing_support::TempDir;

std::string shq(const std::string& s) { return "'" + s + "'"; }

TEST(UnixListing, SameColumnsAsLhasaAtEveryLevel) {
  if (!haveProgram("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  TempDir dir;
  dir.write("big.txt", std::string(200000, 'x') + "end");
  dir.write("empty.txt", "");
  dir.write("with space.txt", "s");
  ASSERT_EQ(runShell("mkdir " + shq(dir.file("sub")) + " && echo b > " + shq(dir.file("sub/b.txt")) +
                     " && chmod 640 " + shq(dir.file("sub/b.txt")) + " && touch -d 2019-05-06T07:08:09 " +
                     shq(dir.file("empty.txt"))),
            0);
  for (const char* level : {"-h0", "-h1", "-h2"}) {
    SCOPED_TRACE(level);
    const std::string arc = dir.file(std::string("x") + level + ".lzh");
    ASSERT_EQ(runShell("cd " + shq(dir.path()) + " && " + shq(LZH_TOOL_PATH) + " a -r " + level + " " + shq(arc) +
                       " big.txt empty.txt 'with space.txt' sub >/dev/null"),
              0);
    for (const char* cmd : {"l", "v"}) {
      std::string ours, theirs;
      ASSERT_EQ(runShell(shq(LZH_TOOL_PATH) + " " + cmd + " -U " + shq(arc), &ours), 0);
      ASSERT_EQ(runPeer("lhasa " + std::string(cmd) + " " + shq(arc), &theirs), 0);
      // One difference on purpose: an empty file has no ratio, shown as
      // the classic archiver shows it ("******"), where lhasa says 100.0%.
      const std::string emptyLine = "0 ****** ";
      for (size_t at = ours.find(emptyLine); at != std::string::npos; at = ours.find(emptyLine, at + 1)) {
        const size_t lineStart = ours.rfind('\n', at) + 1;
        if (ours[lineStart] == '-') ours.replace(at + 2, 6, "100.0%");
      }
      EXPECT_EQ(ours, theirs) << cmd;
    }
  }
}

}  // namespace
