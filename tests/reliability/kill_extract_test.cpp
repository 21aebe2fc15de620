// Extractions over an existing tree killed with SIGKILL while files are on
// their way under temporary names: whatever the kills leave, the next
// complete extraction removes it, and nothing else.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "lzh/archive_reader.h"
#include "tests/lzh/command_test_support.h"
#include "tests/support/held_lock.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using command_test::run;
using testing_support::readFile;
using testing_support::TempDir;

// The names of the library's temporary files below folder, at any depth.
std::vector<std::string> temporariesBelow(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename().string().rfind(".lzh-", 0) == 0) found.push_back(e.path().string());
  return found;
}

// An extraction of every entry over what is there, in a child, with each
// file named as `naming` says.
pid_t startExtraction(const std::string& arc, const std::string& target, lzh::Extractor::Naming naming) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  auto reader = lzh::ArchiveReader::open(arc);
  if (!reader) ::_exit(2);
  lzh::Extractor ex(*reader, target);
  ex.setNaming(naming);
  for (const lzh::Entry& e : reader->entries()) ex.add(e);
  ex.wait();
  ::_exit(ex.finish() ? 0 : 1);
}

TEST(KillDuringExtraction, TheNextCompleteRunLeavesNoTemporaryName) {
  TempDir dir;
  const std::string arc = dir.file("tree.lzh"), src = dir.file("src") + "/", target = dir.file("out") + "/";
  std::mt19937 g(23);
  std::map<std::string, std::string> model;
  std::vector<std::string> args = {"a", "-r", arc, src};
  for (const char* folder : {"", "docs/", "docs/deep/"}) {
    for (int i = 0; i < 8; ++i) {
      std::string data;
      // One large file a folder, long enough on its way to be seen there.
      while (data.size() < (i == 0 ? 3000000u : 200000u)) data += "line " + std::to_string(g() % 100000) + " of the tree\n";
      std::string name = folder;
      name += "f";
      name += std::to_string(i);
      name += ".txt";
      model[name] = data;
      dir.write("src/" + name, data);
    }
  }
  args.push_back("docs");
  for (const auto& [name, data] : model)
    if (name.find('/') == std::string::npos) args.push_back(name);
  ASSERT_EQ(run(args).rc, 0);
  ASSERT_EQ(run({"x", arc, target}).rc, 0);

  // Not to be removed: another name, a link of our shape, a folder, and
  // a file another live process holds.
  dir.write("out/.lzh-notes.txt", "the user's");
  fs::create_symlink(dir.file("out/f0.txt"), dir.file("out/docs/.lzh-00000000000000aa.tmp"));
  fs::create_directory(dir.file("out/.lzh-00000000000000bb.tmp"));
  dir.write("out/docs/deep/.lzh-00000000000000cc.tmp", "being written");
  testing_support::HeldLock live(dir.file("out/docs/deep/.lzh-00000000000000cc.tmp"), LOCK_EX);
  ASSERT_TRUE(live.held());
  const std::vector<std::string> foreign = {
      dir.file("out/.lzh-00000000000000bb.tmp"), dir.file("out/.lzh-notes.txt"),
      dir.file("out/docs/.lzh-00000000000000aa.tmp"), dir.file("out/docs/deep/.lzh-00000000000000cc.tmp")};

  size_t leftBehind = 0;
  // Every fourth is the tool itself, `lzh x -f`, killed a while after it
  // began; the others take the road of a file system without unnamed files.
  for (int kill = 0; kill < 20; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const auto naming = kill % 4 == 3 ? lzh::Extractor::Naming::Best : lzh::Extractor::Naming::TemporaryName;
    const std::vector<std::string> before = temporariesBelow(target);
    const pid_t pid = naming == lzh::Extractor::Naming::Best ? command_test::spawnTool({"x", "-f", arc, target})
                                                             : startExtraction(arc, target, naming);
    ASSERT_GT(pid, 0);
    // Killed once its wantNew-th file is on its way (a new temporary name
    // shows), or, where names come and go too fast to be seen, after a
    // while of running.
    const size_t wantNew = 1 + static_cast<size_t>(kill % 3);
    const int pollsBest = static_cast<int>(g() % 40);
    std::set<std::string> seen;
    bool ended = false;
    for (int polls = 0; polls < 4000 && seen.size() < wantNew && !ended; ++polls) {
      for (const std::string& n : temporariesBelow(target))
        if (std::find(before.begin(), before.end(), n) == before.end()) seen.insert(n);
      if (naming == lzh::Extractor::Naming::Best && polls > pollsBest) break;
      int status;
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) ::usleep(1000);
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ASSERT_NE(command_test::waitWithin(pid, 10000), -1);
    }
    leftBehind = std::max(leftBehind, temporariesBelow(target).size() - foreign.size());
  }
  ASSERT_GT(leftBehind, 0u) << "no kill left a temporary file: the test shows nothing";

  // One complete run: the same command the user gives.
  const command_test::Run r = run({"x", "-f", arc, target});
  EXPECT_EQ(r.rc, 0) << r.errors;
  std::vector<std::string> left = temporariesBelow(target);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, foreign);
  for (const auto& [name, data] : model) EXPECT_TRUE(readFile(target + name) == data) << name;
}

}  // namespace
