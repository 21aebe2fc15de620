// What the tools say: listings that are only what was asked for, and one
// line for a failure that every later entry would repeat.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/lzh/command_test_support.h"
#include "tests/lzh/header_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runShell;
using testing_support::shq;
using testing_support::TempDir;

const std::string kLzh = shq(LZH_TOOL_PATH);
const std::string kLha = shq(LHA_TOOL_PATH);

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// An archive of a file, an empty file, a link and a level-0 file with no
// time (an MS-DOS stamp of 0).
struct Listed {
  TempDir dir;
  std::string arc;
  Listed() {
    dir.write("t/a.txt", "some text, some text");
    dir.write("t/empty", "");
    fs::create_symlink("a.txt", dir.file("t/lnk"));
    EXPECT_EQ(command_test::run({"a", dir.file("x.lzh"), dir.path() + "/", "t/a.txt", "t/empty", "t/lnk"}).rc, 0);
    hb::Member untimed;
    untimed.level = 0;
    untimed.name = "untimed.txt";
    untimed.data = "u";
    std::string bytes = testing_support::readFile(dir.file("x.lzh"));
    bytes.insert(bytes.size() - 1, hb::build(untimed));  // before the end marker
    arc = dir.write("x.lzh", bytes);
  }
  std::string run(const std::string& line, int* rc = nullptr) const {
    std::string out;
    int status = runShell(line + " 2>&1", &out);
    if (rc) *rc = status;
    return out;
  }
};

TEST(ToolListings, QuietListingsAreEntryLinesOnly) {
  Listed l;
  for (const char* cmd : {" l -q ", " v -q ", " l -U -q ", " v -U -q ", " -q l "}) {
    SCOPED_TRACE(cmd);
    std::vector<std::string> lines = linesOf(l.run(kLzh + cmd + shq(l.arc)));
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.find("t/") != std::string::npos || line.find("untimed") != std::string::npos) << line;
    }
  }
}

TEST(ToolListings, UnixLayoutShowsNoRatioForNothingAndNoDateWithoutATime) {
  Listed l;
  for (const std::string& cmd : {kLzh + " l -U ", kLzh + " -U l ", kLha + " l ", kLzh + " v -U "}) {
    SCOPED_TRACE(cmd);
    int rc = 0;
    std::string out = l.run(cmd + shq(l.arc), &rc);
    ASSERT_EQ(rc, 0) << out;
    for (const std::string& line : linesOf(out)) {
      const bool nothing = line.find("t/empty") != std::string::npos || line.find("t/lnk") != std::string::npos;
      const bool file = line.find("t/a.txt") != std::string::npos;
      if (nothing || file) {
        EXPECT_EQ(line.find("******") != std::string::npos, nothing) << line;
      }
      if (line.find("untimed.txt") != std::string::npos) {
        EXPECT_EQ(line.find("1970"), std::string::npos) << line;
        EXPECT_EQ(line.find("Jan  1"), std::string::npos) << line;
      }
    }
  }
}

TEST(ToolMessages, WritingCommandsSayWhatIsMissingAndOnlyWhatChanged) {
  TempDir dir;
  std::string out;
  EXPECT_EQ(runShell("cd " + shq(dir.path()) + " && " + kLzh + " a new.lzh nofile.txt 2>&1", &out), 9);
  EXPECT_EQ(out, "lzh: nofile.txt: no such file\n");
  dir.write("d/x", "1");
  dir.write("d/y", "2");
  ASSERT_EQ(runShell("cd " + shq(dir.path()) + " && " + kLzh + " a -r u.lzh d"), 0);
  // Nothing newer: no line per file, unless asked.
  EXPECT_EQ(runShell("cd " + shq(dir.path()) + " && " + kLzh + " u -r u.lzh d 2>&1", &out), 0);
  EXPECT_EQ(out.find("skipped"), std::string::npos) << out;
  EXPECT_EQ(runShell("cd " + shq(dir.path()) + " && " + kLzh + " u -r -v u.lzh d 2>&1", &out), 0);
  EXPECT_NE(out.find("skipped d/x (not newer)"), std::string::npos) << out;
}

TEST(ToolMessages, ATargetThatTakesNoFileIsToldOnce) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) dir.write("src/f" + std::to_string(i), std::string(40000, static_cast<char>('a' + i % 26)));
  const std::string arc = dir.file("m.lzh");
  ASSERT_EQ(command_test::run({"a", "-z", "-r", arc, dir.path() + "/", "src"}).rc, 0);
  // A base folder below a file cannot be made.
  dir.write("plain", "");
  std::string out;
  EXPECT_EQ(runShell(kLzh + " x " + shq(arc) + " " + shq(dir.file("plain/out/")) + " 2>&1", &out), 10);
  EXPECT_EQ(linesOf(out).size(), 1u) << out;
  // A full disk: a small file system of our own, where one may be mounted.
  const std::string mount = dir.file("small");
  fs::create_directory(mount);
  const std::string line = "mount -t tmpfs -o size=256k none " + shq(mount) + " && cd " + shq(mount) + " && " +
                           kLzh + " x -q " + shq(arc);
  if (runShell("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace to fill a disk in";
  int rc = runShell("unshare -rm sh -c " + shq(line) + " 2>&1", &out);
  EXPECT_EQ(rc, 10) << out;
  EXPECT_LE(linesOf(out).size(), 3u) << out;
  EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
}

TEST(ToolMessages, AVeryLongNameIsShortenedInMessages) {
  TempDir dir;
  const std::string longName(65000, 'n');
  hb::Member m = hb::stored(longName, "x");
  dir.write("l.lzh", hb::build(m) + hb::build(hb::stored("ok.txt", "y")) + std::string(1, '\0'));
  std::string out;
  EXPECT_NE(runShell(kLzh + " x " + shq(dir.file("l.lzh")) + " " + shq(dir.file("out/")) + " 2>&1", &out), 0);
  EXPECT_LT(out.size(), 2000u) << out.substr(0, 300);
  EXPECT_NE(out.find("65000 bytes"), std::string::npos) << out.substr(0, 300);
  EXPECT_EQ(testing_support::readFile(dir.file("out/ok.txt")), "y");
}

}  // namespace
