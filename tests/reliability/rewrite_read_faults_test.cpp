// Rewrites whose reads fail: the archive cut short by another program at
// every file operation of the rewrite (its copy then reads past the end),
// and a source file that cannot be read (an I/O error on read). The failure
// is reported, nothing is written over the archive, no temporary file is
// left, and `m` deletes no source.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/lzh/command_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace command_test;
using testing_support::readFile;
using testing_support::TempDir;
using Scenario = RewriteScenario;

class RewriteReadFaults : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    src = dir.path() + "/src/";
    arcDir = dir.path() + "/arc";
    arc = arcDir + "/a.lzh";
    std::string big;
    for (int i = 0; big.size() < (1 << 20); ++i) big += "row " + std::to_string(i * 31 % 9973) + "\n";
    dir.write("src/big.txt", big);
    dir.write("src/small.txt", "small");
    for (const char* n : {"big.txt", "small.txt"}) setMtime(src + n, 1700000000);
    dir.write("arc/.keep", "");
    EXPECT_EQ(run({"a", arc, src, "big.txt", "small.txt"}).rc, 0);
    original = readFile(arc);
    dir.write("src/big.txt", big + "edited\n");
    dir.write("src/small.txt", "small, edited");
    for (const char* n : {"big.txt", "small.txt"}) setMtime(src + n, 1700000100);
    restoreSources();
  }

  void restoreSources() const {
    dir.write("src/new.txt", "new member");
    setMtime(src + "new.txt", 1700000000);
  }

  std::vector<std::string> args() const { return command_test::argsWith(GetParam(), arc, src); }

  TempDir dir;
  std::string src, arcDir, arc, original;
};

TEST_P(RewriteReadFaults, AnArchiveCutShortDuringTheRewriteIsNeverReplaced) {
  FaultyFileIo counting;
  ASSERT_EQ(run(args(), &counting).rc, 0);
  const std::string cut = original.substr(0, original.size() / 2);
  int injected = 0;
  for (int k = 1; k <= counting.count; ++k) {
    // A change after the last check, right before the rename, cannot be
    // seen (no lock binds other programs); after it, it is theirs to keep.
    const std::string& op = counting.log[static_cast<size_t>(k - 1)];
    if (op == "rename" || op == "syncdir") continue;
    dir.write("arc/a.lzh", original);
    restoreSources();
    FaultyFileIo io;
    io.onOperation = [&](const std::string&) {
      if (io.count == k) dir.write("arc/a.lzh", cut);
    };
    auto r = run(args(), &io);
    SCOPED_TRACE(std::string(GetParam().what) + ": archive cut before step " + std::to_string(k) + " " +
                 counting.log[static_cast<size_t>(k - 1)]);
    ++injected;
    EXPECT_NE(r.rc, 0);
    EXPECT_FALSE(r.errors.empty());
    EXPECT_TRUE(readFile(arc) == cut) << "the rewrite replaced an archive that another program changed";
    EXPECT_TRUE(tempFilesIn(arcDir).empty());
    struct stat st;
    EXPECT_EQ(::stat((src + "new.txt").c_str(), &st), 0) << "m deleted a source of a failed rewrite";
  }
  EXPECT_GT(injected, 3);
  std::printf("%s: the archive cut short at %d steps, never replaced\n", GetParam().what, injected);
}

class SourceReadFaults : public RewriteReadFaults {};

TEST_P(SourceReadFaults, ASourceThatCannotBeReadFailsTheRewrite) {
  // Reading /proc/self/mem at offset 0 fails with EIO: a regular file whose
  // every read is an I/O error. It stands in for each source in turn.
  int failed = 0;
  for (const char* name : {"big.txt", "small.txt", "new.txt"}) {
    dir.write("arc/a.lzh", original);
    restoreSources();
    const std::string saved = readFile(src + name);
    ::unlink((src + name).c_str());
    ASSERT_EQ(::symlink("/proc/self/mem", (src + name).c_str()), 0);
    // Followed (-L), the link is a file whose reads fail.
    std::vector<std::string> followed = args();
    followed.insert(followed.begin() + 1, "-L");
    auto r = run(followed);
    ::unlink((src + name).c_str());
    dir.write("src/" + std::string(name), saved);
    setMtime(src + name, 1700000100);
    SCOPED_TRACE(std::string(GetParam().what) + ": unreadable " + name);
    if (r.rc == 0) continue;  // this command does not read that file
    ++failed;
    EXPECT_EQ(r.rc, lzh::kResultIoError) << r.errors;
    EXPECT_NE(r.errors.find("cannot read"), std::string::npos) << r.errors;
    EXPECT_TRUE(readFile(arc) == original);
    EXPECT_TRUE(tempFilesIn(arcDir).empty());
    struct stat st;
    EXPECT_EQ(::lstat((src + "new.txt").c_str(), &st), 0) << "m deleted a source of a failed rewrite";
  }
  EXPECT_GT(failed, 0);
}

const Scenario kAdd{"add", {"a", "{ARC}", "{SRC}", "small.txt", "new.txt"}, false};
const Scenario kUpdate{"update", {"u", "{ARC}", "{SRC}", "big.txt", "new.txt"}, false};
const Scenario kFreshen{"freshen", {"f", "{ARC}", "{SRC}", "big.txt"}, false};
const Scenario kDelete{"delete", {"d", "{ARC}", "small.txt"}, false};
const Scenario kMove{"move", {"m", "{ARC}", "{SRC}", "new.txt"}, false};
std::string nameOf(const ::testing::TestParamInfo<Scenario>& i) { return i.param.what; }

INSTANTIATE_TEST_SUITE_P(Commands, RewriteReadFaults,
                         ::testing::Values(kAdd, kUpdate, kFreshen, kDelete, kMove), nameOf);
// d reads no source file.
INSTANTIATE_TEST_SUITE_P(Commands, SourceReadFaults, ::testing::Values(kAdd, kUpdate, kFreshen, kMove),
                         nameOf);

}  // namespace

namespace {

// A source that another program rewrites while the rewrite reads it (an
// editor saving again during a write-back) must not go into the archive as
// a mix of two versions, with a CRC that matches the mix.
TEST(SourceChangedWhileRead, FailsTheRewriteInsteadOfStoringAMix) {
  TempDir dir;
  const std::string src = dir.path() + "/src/", arc = dir.path() + "/a.lzh";
  std::string v1(3 << 20, 'a');
  for (size_t i = 0; i < v1.size(); ++i) v1[i] = static_cast<char>('a' + (i * 7919 + i / 26) % 26);
  dir.write("src/big.txt", "old");
  setMtime(src + "big.txt", 1700000000);
  ASSERT_EQ(run({"a", "-z", arc, src, "big.txt"}).rc, 0);
  const std::string before = readFile(arc);
  dir.write("src/big.txt", v1);
  setMtime(src + "big.txt", 1700000100);

  // The first write of the new archive comes after the first megabyte was
  // read: then a new head and tail are saved in place (the head has been
  // read already, the tail not yet), with a later time.
  FaultyFileIo io;
  bool changed = false;
  io.onOperation = [&](const std::string& op) {
    if (op != "write" || changed) return;
    changed = true;
    const std::string x(1000, 'X');
    int fd = ::open((src + "big.txt").c_str(), O_WRONLY);
    (void)!::pwrite(fd, x.data(), x.size(), 0);
    (void)!::pwrite(fd, x.data(), x.size(), static_cast<off_t>(v1.size() - x.size()));
    ::close(fd);
    setMtime(src + "big.txt", 1700000200);
  };
  auto r = run({"f", "-z", arc, src, "big.txt"}, &io);
  ASSERT_TRUE(changed);
  EXPECT_EQ(r.rc, lzh::kResultIoError) << r.errors;
  EXPECT_NE(r.errors.find("changed while it was read"), std::string::npos) << r.errors;
  EXPECT_TRUE(readFile(arc) == before);
  EXPECT_TRUE(tempFilesIn(dir.path()).empty());
}

}  // namespace
