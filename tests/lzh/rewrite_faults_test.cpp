// A rewrite is all or nothing: a failure at any single file operation, a
// change of the archive by someone else, or an interrupt leaves the archive
// exactly as it was and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <new>
#include <stdexcept>

#include "tests/lzh/command_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace command_test;
using testing_support::readFile;
using testing_support::TempDir;
using Scenario = RewriteScenario;

class RewriteFaults : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    arcDir = dir.path() + "/arc";
    src = dir.path() + "/src/";
    arc = arcDir + "/a.lzh";
    std::string big;
    for (int i = 0; big.size() < (3 << 20) / 2; ++i) big += "line " + std::to_string(i * 7919 % 10007) + "\n";
    dir.write("src/big.txt", big);
    dir.write("src/small.txt", "small");
    dir.write("src/new.txt", "new member");
    for (const char* n : {"big.txt", "small.txt", "new.txt"}) setMtime(src + n, 1700000000);
    dir.write("arc/.keep", "");
    if (!GetParam().createsArchive) {
      ASSERT_EQ(run({"a", arc, src, "big.txt", "small.txt"}).rc, 0);
      // The files have changed since: f and u replace them.
      dir.write("src/big.txt", big + "more\n");
      dir.write("src/small.txt", "small, edited");
      for (const char* n : {"big.txt", "small.txt"}) setMtime(src + n, 1700000100);
      original = readFile(arc);
    }
  }

  std::vector<std::string> args() const { return command_test::argsWith(GetParam(), arc, src); }

  void restore() const {
    dir.write("src/new.txt", "new member");  // m of the counting run took it
    setMtime(src + "new.txt", 1700000000);
    if (GetParam().createsArchive)
      ::unlink(arc.c_str());
    else
      dir.write("arc/a.lzh", original);
  }

  bool archiveIsOriginal() const {
    struct stat st;
    if (GetParam().createsArchive) return ::stat(arc.c_str(), &st) != 0;
    return readFile(arc) == original;
  }

  TempDir dir;
  std::string arcDir, src, arc, original;
};

TEST_P(RewriteFaults, EveryFailingStepLeavesTheArchiveUntouched) {
  FaultyFileIo counting;
  auto ok = run(args(), &counting);
  ASSERT_EQ(ok.rc, 0) << ok.errors;
  const auto expected = rawEntries(arc);
  ASSERT_GT(counting.count, 4);
  for (const char* op : {"create", "write", "fsync", "close", "rename", "syncdir"})
    EXPECT_NE(std::find(counting.log.begin(), counting.log.end(), op), counting.log.end()) << op;

  for (int k = 1; k <= counting.count; ++k) {
    restore();
    FaultyFileIo io;
    io.failAt = k;
    auto r = run(args(), &io);
    SCOPED_TRACE(std::string(GetParam().what) + ": step " + std::to_string(k) + " " + io.failedOperation);
    EXPECT_NE(r.rc, 0);
    EXPECT_FALSE(r.errors.empty());
    EXPECT_TRUE(tempFilesIn(arcDir).empty());
    if (io.failedOperation == "syncdir") {
      // The rename has happened: the new archive is in place, and the
      // failure to make that durable is still reported.
      EXPECT_EQ(rawEntries(arc), expected);
    } else {
      EXPECT_TRUE(archiveIsOriginal());
    }
    struct stat st;
    EXPECT_EQ(::stat((src + "new.txt").c_str(), &st), 0) << "m deleted a source of a failed rewrite";
  }
}

TEST_P(RewriteFaults, AnArchiveChangedMeanwhileIsNotOverwritten) {
  FaultyFileIo io;
  const std::string theirs = original + "appended by another program";
  io.onOperation = [&](const std::string& op) {
    if (op == "fsync") dir.write("arc/a.lzh", theirs);
  };
  auto r = run(args(), &io);
  // An archive made meanwhile is started again from, as one that was there
  // before; this one is no archive.
  EXPECT_EQ(r.rc, GetParam().createsArchive ? lzh::kResultNotAnArchive : lzh::kResultArchiveChanged) << r.errors;
  EXPECT_EQ(readFile(arc), theirs);
  EXPECT_TRUE(tempFilesIn(arcDir).empty());
}

int gSignals = 0;
void countSignal(int) { ++gSignals; }

TEST_P(RewriteFaults, AnInterruptStopsTheRewrite) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = countSignal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &sa, &old), 0);
  gSignals = 0;
  FaultyFileIo io;
  io.onOperation = [&](const std::string& op) {
    if (op == "write" && gSignals == 0) ::raise(SIGINT);
  };
  auto r = run(args(), &io);
  ::sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(r.rc, lzh::kResultInterrupted) << r.errors;
  EXPECT_TRUE(archiveIsOriginal());
  EXPECT_TRUE(tempFilesIn(arcDir).empty());
  // The signal reaches the process's own handler once the file is gone.
  EXPECT_EQ(gSignals, 1);
}

// What a step throws ends the command with a result code and a line, never
// with the exception: memory running out is a failure of its own; anything
// else is the library's internal error, not an I/O error.
TEST_P(RewriteFaults, WhatIsThrownStopsTheRewriteWithItsCode) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    int rc;
    const char* line;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, lzh::kResultOutOfMemory, "out of memory\n"},
      {"logic_error", [] { throw std::logic_error("planted"); }, lzh::kResultInternalError,
       "internal error: planted\n"},
      {"not an exception", [] { throw 42; }, lzh::kResultInternalError, "internal error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyFileIo io;
    bool thrown = false;
    io.onOperation = [&](const std::string& op) {
      if (op != "write" || thrown) return;
      thrown = true;
      c.raise();
    };
    auto r = run(args(), &io);
    ASSERT_TRUE(thrown);
    EXPECT_EQ(r.rc, c.rc) << r.errors;
    EXPECT_NE(r.errors.find(c.line), std::string::npos) << r.errors;
    EXPECT_TRUE(archiveIsOriginal());
    EXPECT_TRUE(tempFilesIn(arcDir).empty());
    struct stat st;
    EXPECT_EQ(::stat((src + "new.txt").c_str(), &st), 0) << "m deleted a source of a failed rewrite";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RewriteFaults,
    ::testing::Values(Scenario{"add", {"a", "{ARC}", "{SRC}", "small.txt", "new.txt"}, false},
                      Scenario{"update", {"u", "{ARC}", "{SRC}", "big.txt", "new.txt"}, false},
                      Scenario{"freshen", {"f", "{ARC}", "{SRC}", "big.txt"}, false},
                      Scenario{"delete", {"d", "{ARC}", "small.txt"}, false},
                      Scenario{"move", {"m", "-o7", "{ARC}", "{SRC}", "new.txt"}, false},
                      Scenario{"create", {"a", "-h1", "{ARC}", "{SRC}", "big.txt", "new.txt"}, true}),
    [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.what); });

}  // namespace
