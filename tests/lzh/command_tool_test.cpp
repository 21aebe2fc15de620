// The lzh tool as a shell user meets it: exit statuses, quiet standard
// error when it is not a terminal, and a signal during a rewrite.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "tests/lzh/command_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::readFile;
using testing_support::runShell;
using testing_support::shq;
using testing_support::TempDir;

int tool(const std::string& args, std::string* out = nullptr) {
  return runShell(shq(LZH_TOOL_PATH) + " " + args + " 2>&1", out);
}

TEST(LzhTool, ExitsWithTheResultCodeWithoutItsSign) {
  TempDir dir;
  std::string arc = shq(dir.file("a.lzh"));
  std::string src = shq(dir.path() + "/");
  dir.write("f.txt", "f");
  std::string out;
  EXPECT_EQ(tool("", &out), 1);
  EXPECT_NE(out.find("usage"), std::string::npos);
  EXPECT_EQ(tool("--help"), 0);
  EXPECT_EQ(tool("q " + arc), 1);
  EXPECT_EQ(tool("a " + arc + " " + src + " f.txt", &out), 0);
  EXPECT_EQ(out, "added f.txt\n");
  EXPECT_EQ(tool("a " + arc + " " + src + " nothere.txt"), 9);
  EXPECT_EQ(tool("d " + arc + " nothere.txt", &out), 8);
  EXPECT_NE(out.find("nothere.txt"), std::string::npos);
  EXPECT_EQ(tool("f " + shq(dir.file("none.lzh")) + " " + src + " f.txt"), 2);
  EXPECT_EQ(tool("l " + shq(dir.write("junk", std::string(64, 'j')))), 3);
}

// With no locale at all the names stay what they are: a Japanese name is
// added, listed and extracted in UTF-8, as under a UTF-8 locale.
TEST(LzhTool, KeepsJapaneseNamesUnderThePosixLocale) {
  TempDir dir;
  const std::string name = "表の日本語.txt";  // 表 has a 0x5C trail byte in Shift_JIS
  dir.write("src/" + name, "hyou");
  const std::string posix = "env -i PATH=/usr/bin:/bin LC_ALL=C " + shq(LZH_TOOL_PATH) + " ";
  const std::string arc = shq(dir.file("a.lzh"));
  std::string out;
  ASSERT_EQ(runShell(posix + "a " + arc + " " + shq(dir.path() + "/src/") + " " + shq(name) + " 2>&1", &out),
            0)
      << out;
  EXPECT_EQ(out, "added " + name + "\n");
  ASSERT_EQ(runShell(posix + "l " + arc + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find(" " + name + "\n"), std::string::npos) << out;
  ASSERT_EQ(runShell(posix + "x " + arc + " " + shq(dir.path() + "/out/") + " 2>&1", &out), 0) << out;
  EXPECT_EQ(readFile(dir.file("out/" + name)), "hyou");
}

TEST(LzhTool, AnswersHelpAndVersionOnStandardOutput) {
  const std::string exe = shq(LZH_TOOL_PATH);
  std::string out;
  EXPECT_EQ(runShell(exe + " --help 2>/dev/null", &out), 0);
  EXPECT_EQ(out.rfind("usage: lzh ", 0), 0u) << out;
  EXPECT_NE(out.find("--version"), std::string::npos);
  EXPECT_EQ(runShell(exe + " --version 2>/dev/null", &out), 0);
  EXPECT_TRUE(std::regex_match(out, std::regex("lzh \\(KOBUNE\\) [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out;
}

TEST(LzhTool, StandardErrorCarriesNoProgressWhenNotATerminal) {
  TempDir dir;
  std::string big;
  while (big.size() < (6 << 20)) big += "progress is only for terminals\n";
  dir.write("big.txt", big);
  std::string err;
  EXPECT_EQ(runShell(shq(LZH_TOOL_PATH) + " a " + shq(dir.file("a.lzh")) + " " + shq(dir.path() + "/") +
                         " big.txt 2>&1 >/dev/null",
                     &err),
            0);
  EXPECT_EQ(err, "");
}

TEST(LzhTool, ShowsAProgressLineOnATerminal) {
  if (!testing_support::haveProgram("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  TempDir dir;
  std::string big;
  while (big.size() < (6 << 20)) big += "a progress line for the terminal\n";
  dir.write("big.txt", big);
  std::string out;
  std::string cmd =
      shq(LZH_TOOL_PATH) + " a " + shq(dir.file("a.lzh")) + " " + shq(dir.path() + "/") + " big.txt";
  ASSERT_EQ(runShell("script -qec " + shq(cmd) + " /dev/null", &out), 0);
  // Drawn in place, then cleared before the normal output.
  EXPECT_NE(out.find("\rbig.txt "), std::string::npos) << out;
  EXPECT_NE(out.find("%\033[K"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\033[Kadded big.txt"), std::string::npos) << out;
}

TEST(LzhTool, ASignalDuringARewriteLeavesTheArchiveAsItWas) {
  TempDir dir;
  dir.write("arc/.keep", "");
  std::string arc = dir.file("arc/a.lzh");
  dir.write("small.txt", "small");
  ASSERT_EQ(command_test::run({"a", arc, dir.path() + "/", "small.txt"}).rc, 0);
  const std::string original = readFile(arc);
  std::string big;
  for (uint64_t i = 0; big.size() < (48 << 20); ++i)
    big += "line " + std::to_string(i * 7919 % 100003) + " of many\n";
  std::string bigPath = dir.write("big.txt", big);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(LZH_TOOL_PATH, "lzh", "a", "-o7", arc.c_str(), bigPath.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the rewrite has begun, then stop it.
  for (int i = 0; i < 400 && command_test::tempFilesIn(dir.path() + "/arc").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(command_test::tempFilesIn(dir.path() + "/arc").empty());
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(readFile(arc), original);
  } else {
    // It was done before the signal came: then the archive is complete.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(command_test::run({"t", arc}).rc, 0);
  }
}

}  // namespace
