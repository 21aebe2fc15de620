// kobune-lha as scripts use the classic archiver: "-" for standard input
// and output, c, d down to nothing, files already there skipped without a
// terminal, paths that climb kept below the climb.
#include <gtest/gtest.h>

#include <filesystem>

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
