// kobune-lha as scripts use the classic archiver: "-" for standard input
// and output, c, d down to nothing, files already there skipped without a
// terminal, paths that climb kept below the climb.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/lzh/command_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runShell;
using testing_support::shq;
using testing_support::TempDir;

const std::string kLha = shq(LHA_TOOL_PATH);
const std::string kLzh = shq(LZH_TOOL_PATH);

struct Shell {
  TempDir dir;
  // Runs a line in the folder, standard input from /dev/null unless the
  // line says otherwise.
  int run(const std::string& line, std::string* out = nullptr) const {
    std::string ignored;
    return runShell("cd " + shq(dir.path()) + " && (" + line + ") </dev/null 2>&1", out ? out : &ignored);
  }
};

TEST(LhaClassic, TheArchiveDashIsStandardInputAndOutput) {
  Shell s;
  s.dir.write("f", "hello\n");
  s.dir.write("g", "second\n");
  // Into a pipe and out of one, for both tools' grammars.
  for (const std::string& pipeline :
       {kLha + " c - f g | (mkdir o1 && cd o1 && " + kLha + " x -)",
        kLzh + " a - f g | (mkdir o2 && cd o2 && " + kLzh + " x -)"}) {
    SCOPED_TRACE(pipeline);
    std::string out;
    EXPECT_EQ(s.run(pipeline, &out), 0) << out;
  }
  for (const char* o : {"o1", "o2"}) {
    EXPECT_EQ(readFile(s.dir.file(std::string(o) + "/f")), "hello\n");
    EXPECT_EQ(readFile(s.dir.file(std::string(o) + "/g")), "second\n");
  }
  EXPECT_FALSE(fs::exists(s.dir.file("-"))) << "no file named -";
  // Standard input that is a file is read where it is; the listing and
  // the test read it too, and name it "-".
  ASSERT_EQ(s.run(kLha + " c x.lzh f"), 0);
  std::string out;
  EXPECT_EQ(s.run(kLha + " l - < x.lzh", &out), 0);
  EXPECT_NE(out.find(" f\n"), std::string::npos) << out;
  EXPECT_EQ(s.run("cat x.lzh | " + kLha + " t -", &out), 0) << out;
  EXPECT_EQ(s.run("echo garbage | " + kLha + " l -", &out), 3);
  EXPECT_NE(out.find("-: "), std::string::npos) << out;
  EXPECT_EQ(out.find("/tmp"), std::string::npos) << "the temporary copy is not named: " << out;
  // A rewrite of standard input makes no sense.
  EXPECT_NE(s.run("cat x.lzh | " + kLha + " d - f"), 0);
}

TEST(LhaClassic, CreateDeleteAndFilesAlreadyThere) {
  Shell s;
  s.dir.write("f", "one");
  s.dir.write("e/b.txt", "bee");
  s.dir.write("k/.keep", "");
  ASSERT_EQ(s.run(kLha + " a a.lzh f"), 0);
  ::chmod(s.dir.file("a.lzh").c_str(), 0640);
  // c replaces what was there.
  ASSERT_EQ(s.run(kLha + " c a.lzh e/b.txt"), 0);
  EXPECT_EQ(command_test::entryNames(s.dir.file("a.lzh")), std::vector<std::string>{"e/b.txt"});
  for (const auto& p : fs::directory_iterator(s.dir.path()))
    EXPECT_NE(p.path().filename().string()[0], '.') << "left beside it: " << p.path();
  EXPECT_EQ(fs::status(s.dir.file("a.lzh")).permissions() & fs::perms::all, fs::perms(0640)) << "its mode kept";
  // A path that climbs keeps what follows the climb.
  ASSERT_EQ(s.run("cd k && " + kLha + " a k.lzh ../e/b.txt"), 0);
  EXPECT_EQ(command_test::entryNames(s.dir.file("k/k.lzh")), std::vector<std::string>{"e/b.txt"});
  // Files already there, nobody to ask: skipped with a line, success.
  ASSERT_EQ(s.run("mkdir o && cd o && " + kLha + " x ../a.lzh"), 0);
  s.dir.write("o/e/b.txt", "changed");
  std::string out;
  EXPECT_EQ(s.run("cd o && " + kLha + " x ../a.lzh", &out), 0) << out;
  EXPECT_NE(out.find("skipped e/b.txt"), std::string::npos) << out;
  EXPECT_EQ(readFile(s.dir.file("o/e/b.txt")), "changed");
  // lzh itself still fails there.
  EXPECT_EQ(s.run("cd o && " + kLzh + " x ../a.lzh"), 22);
  // d with no names changes nothing; d of the last entry removes the archive.
  const std::string before = readFile(s.dir.file("a.lzh"));
  EXPECT_EQ(s.run(kLha + " d a.lzh"), 0);
  EXPECT_EQ(readFile(s.dir.file("a.lzh")), before);
  EXPECT_EQ(s.run(kLha + " d a.lzh e/b.txt"), 0);
  EXPECT_FALSE(fs::exists(s.dir.file("a.lzh")));
}

}  // namespace

namespace {

// The percent line of t, x and e: on a terminal (a pseudo-terminal made by
// script(1)) and not with -q, never into a pipe.
TEST(PercentLine, OnATerminalOnlyAndNotWhenQuiet) {
  if (!testing_support::haveProgram("script")) GTEST_SKIP() << "script (bsdutils) is not installed";
  Shell s;
  s.dir.write("t/a.txt", std::string(100000, 'a'));
  ASSERT_EQ(s.run(kLzh + " a -r a.lzh t"), 0);
  auto onTerminal = [&](const std::string& cmd, std::string* out) {
    return s.run("script -qec " + shq(cmd) + " /dev/null", out);
  };
  const std::regex percent("\r[0-9]+% ");
  struct Case {
    std::string cmd;
    bool shows;
  };
  const Case cases[] = {
      {kLzh + " t a.lzh", true},          {kLzh + " x -f a.lzh o1/", true},
      {kLzh + " e -f a.lzh o2/", true},   {kLha + " t a.lzh", true},
      {kLha + " xfw=o3 a.lzh", true},     {kLzh + " t -q a.lzh", false},
      {kLzh + " x -q -f a.lzh o4/", false}, {kLha + " tq a.lzh", false},
      {kLzh + " l a.lzh", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    std::string out;
    ASSERT_EQ(onTerminal(c.cmd, &out), 0) << out;
    EXPECT_EQ(std::regex_search(out, percent), c.shows) << out;
    if (!c.shows) {
      EXPECT_EQ(out.find("testing"), std::string::npos) << out;
    }
  }
  std::string piped;
  ASSERT_EQ(s.run(kLzh + " x -f a.lzh o5/", &piped), 0);
  EXPECT_EQ(piped.find('%'), std::string::npos) << piped;
  EXPECT_EQ(piped.find('\r'), std::string::npos) << piped;
}

}  // namespace
