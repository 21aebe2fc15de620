// Rewrites of one archive that run at the same time, and what killed ones
// leave behind. A success must mean that the entry holds the file: two
// `lzh f` at once take turns on the archive's lock, and the second reads
// what the first wrote.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <atomic>
#include <random>
#include <chrono>
#include <csignal>
#include <thread>
#include <string>
#include <vector>

#include "command/commands.h"
#include "io/memory_stream.h"
#include "lzh/archive_reader.h"
#include "tests/lzh/command_test_support.h"
#include "tests/support/held_lock.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using command_test::CapturedOutput;
using command_test::run;
using command_test::setMtime;
using command_test::spawnTool;
using testing_support::readFile;
using testing_support::TempDir;

using StringOut = lzh::MemoryOutStream<std::string>;

std::optional<std::map<std::string, std::string>> contents(const std::string& arc) {
  auto r = lzh::ArchiveReader::open(arc);
  if (!r || r->walkError()) return std::nullopt;
  std::map<std::string, std::string> c;
  for (const lzh::Entry& e : r->entries()) {
    StringOut out;
    if (!r->extractTo(e, out)) return std::nullopt;
    c[e.name] = out.bytes;
  }
  return c;
}

int exitCode(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string noise(std::mt19937& g, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>('a' + g() % 7);
  return s;
}

TEST(ConcurrentRewrites, TwoFreshensAtOnceNeverLoseAnUpdate) {
  TempDir dir;
  const std::string arc = dir.file("two.lzh"), src = dir.file("src") + "/";
  std::mt19937 g(14);
  int64_t clock = 1700000000;
  for (const char* n : {"a.bin", "b.bin"})
    setMtime(dir.write(std::string("src/") + n, noise(g, 40000)), clock);
  ASSERT_EQ(run({"a", arc, src, "a.bin", "b.bin"}).rc, 0);
  int bothSucceeded = 0;
  for (int pair = 0; pair < 100; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    clock += 10;
    const std::string a = noise(g, 40000), b = noise(g, 40000);
    setMtime(dir.write("src/a.bin", a), clock);
    setMtime(dir.write("src/b.bin", b), clock);
    pid_t pa = spawnTool({"f", arc, src, "a.bin"});
    pid_t pb = spawnTool({"f", arc, src, "b.bin"});
    const int ra = exitCode(pa), rb = exitCode(pb);
    // A rewrite that waited too long may give up (11); nothing else.
    ASSERT_TRUE(ra == 0 || ra == 11) << ra;
    ASSERT_TRUE(rb == 0 || rb == 11) << rb;
    auto got = contents(arc);
    ASSERT_TRUE(got) << "the archive is damaged";
    ASSERT_EQ(got->size(), 2u);
    if (ra == 0) {
      ASSERT_TRUE((*got)["a.bin"] == a) << "a.bin was reported stored but is not";
    }
    if (rb == 0) {
      ASSERT_TRUE((*got)["b.bin"] == b) << "b.bin was reported stored but is not";
    }
    bothSucceeded += ra == 0 && rb == 0;
    // The next pair starts from what this one left.
    if (ra != 0) {
      ASSERT_EQ(run({"f", arc, src, "a.bin"}).rc, 0);
    }
    if (rb != 0) {
      ASSERT_EQ(run({"f", arc, src, "b.bin"}).rc, 0);
    }
  }
  EXPECT_GT(bothSucceeded, 0);
  EXPECT_EQ(command_test::tempFilesIn(dir.path()), std::vector<std::string>{});
}

TEST(ConcurrentRewrites, ARewriteThatCannotHaveTheLockGivesUpWithArchiveChanged) {
  TempDir dir;
  const std::string arc = dir.file("held.lzh"), src = dir.file("src") + "/";
  setMtime(dir.write("src/a.txt", "old"), 1700000000);
  ASSERT_EQ(run({"a", arc, src, "a.txt"}).rc, 0);
  const std::string before = readFile(arc);
  setMtime(dir.write("src/a.txt", "new"), 1700000100);

  // Another rewrite holds the archive.
  int holder = ::open(arc.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  auto o = lzh::parseArguments({"f", arc, src, "a.txt"});
  ASSERT_TRUE(o);
  o->lockWaitMs = 20;
  CapturedOutput out;
  EXPECT_EQ(lzh::runParsed(*o, out), lzh::kResultArchiveChanged);
  EXPECT_NE(out.errors.find("another program holds a lock on the archive"), std::string::npos) << out.errors;
  EXPECT_EQ(readFile(arc), before);
  ::close(holder);
  EXPECT_EQ(run({"f", arc, src, "a.txt"}).rc, 0);
  EXPECT_EQ((*contents(arc))["a.txt"], "new");
}

// Anyone who may read the archive's folder can lock it, and any reader can
// take a shared lock on the archive: neither may hold a rewrite for ever.
TEST(LockWaits, ALockOnTheArchiveIsWaitedForWithinTheBoundAndOneOnTheFolderNotAtAll) {
  TempDir dir;
  const std::string arc = dir.file("arc/x.lzh"), src = dir.file("src") + "/";
  setMtime(dir.write("src/a.txt", "old"), 1700000000);
  dir.write("src/b.txt", "b");
  fs::create_directory(dir.file("arc"));
  ASSERT_EQ(run({"a", arc, src, "a.txt"}).rc, 0);
  setMtime(dir.write("src/a.txt", "new"), 1700000100);
  const std::vector<std::vector<std::string>> commands = {
      {"f", arc, src, "a.txt"}, {"a", arc, src, "b.txt"}, {"d", arc, "b.txt"}};
  {
    testing_support::HeldLock reader(arc, LOCK_SH);
    ASSERT_TRUE(reader.held());
    const std::string before = readFile(arc);
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0]);
      auto o = lzh::parseArguments(args);
      ASSERT_TRUE(o);
      o->lockWaitMs = 200;
      CapturedOutput out;
      EXPECT_EQ(lzh::runParsed(*o, out), lzh::kResultArchiveChanged);
      EXPECT_NE(out.errors.find("another program holds a lock on the archive (a rewrite, or a program reading "
                                "it) and did not let go within 200 ms; nothing was written"),
                std::string::npos)
          << out.errors;
      EXPECT_EQ(readFile(arc), before);
    }
  }
  // The folder's lock is nobody's business but its holder's: the tool,
  // with its own bound, goes on at once, a new archive included.
  testing_support::HeldLock folder(dir.file("arc"), LOCK_EX);
  ASSERT_TRUE(folder.held());
  std::vector<std::vector<std::string>> all = commands;
  all.push_back({"a", dir.file("arc/new.lzh"), src, "a.txt"});
  for (const auto& args : all) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const int status = command_test::waitWithin(spawnTool(args), 20000);
    ASSERT_NE(status, -1) << "still waiting after 20 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ((*contents(arc))["a.txt"], "new");
  EXPECT_EQ((*contents(dir.file("arc/new.lzh")))["a.txt"], "new");
  EXPECT_EQ(command_test::tempFilesIn(dir.file("arc")), std::vector<std::string>{});
}

std::atomic<int> gInterrupts{0};  // lock-free: safe in a handler

// Ctrl-C during the wait for the archive's lock ends the command at once,
// however long the bound, by the signal, with nothing written.
TEST(LockWaits, ASignalEndsTheWaitForTheArchivesLock) {
  TempDir dir;
  const std::string arc = dir.file("x.lzh"), src = dir.file("src") + "/";
  setMtime(dir.write("src/a.txt", "old"), 1700000000);
  ASSERT_EQ(run({"a", arc, src, "a.txt"}).rc, 0);
  setMtime(dir.write("src/a.txt", "new"), 1700000100);
  const std::string before = readFile(arc);
  char* real = ::realpath(arc.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string shown = real;
  std::free(real);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    testing_support::HeldLock other(arc, LOCK_EX);
    ASSERT_TRUE(other.held());
    const pid_t pid = spawnTool({"f", arc, src, "a.txt"});  // the tool's bound: 10 s
    ASSERT_TRUE(command_test::waitUntilOpen(pid, shown, 5000));
    ::kill(pid, sig);
    const int status = command_test::waitWithin(pid, 3000);
    ASSERT_NE(status, -1) << "the signal did not end the wait";
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == sig) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 12))
        << status;
    EXPECT_EQ(readFile(arc), before);
    EXPECT_EQ(command_test::tempFilesIn(dir.path()), std::vector<std::string>{});
  }

  // In a program with a handler of its own (the window's process), the
  // command ends with -12 rather than at the bound, and the handler runs.
  struct sigaction counting {
  }, saved{};
  counting.sa_handler = [](int) { ++gInterrupts; };
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &counting, &saved), 0);
  gInterrupts = 0;
  testing_support::HeldLock other(arc, LOCK_EX);
  ASSERT_TRUE(other.held());
  std::thread ctrlC([&] {
    if (command_test::waitUntilOpen(::getpid(), shown, 5000)) ::kill(::getpid(), SIGINT);
  });
  const auto started = std::chrono::steady_clock::now();
  command_test::Run r = run({"f", arc, src, "a.txt"});  // bound: 10 s
  ctrlC.join();
  const auto took = std::chrono::steady_clock::now() - started;
  ::sigaction(SIGINT, &saved, nullptr);
  EXPECT_EQ(r.rc, lzh::kResultInterrupted) << r.errors;
  EXPECT_LT(took, std::chrono::seconds(9)) << "the signal did not end the wait";
  EXPECT_EQ(gInterrupts, 1);
  EXPECT_EQ(readFile(arc), before);
}

// A new archive has no file to lock yet. The second of two commands that
// create it at once adds to what the first wrote.
TEST(ConcurrentRewrites, TheSecondOfTwoCreatorsAddsToWhatTheFirstWrote) {
  TempDir dir;
  const std::string arc = dir.file("new.lzh"), src = dir.file("src") + "/";
  dir.write("src/mine.txt", "mine");
  dir.write("src/theirs.txt", "theirs");
  ASSERT_EQ(run({"a", dir.file("theirs.lzh"), src, "theirs.txt"}).rc, 0);
  const std::string theirs = readFile(dir.file("theirs.lzh"));
  command_test::FaultyFileIo io;
  bool created = false;
  io.onOperation = [&](const std::string& op) {
    if (op == "fsync" && !created) {
      created = true;
      dir.write("new.lzh", theirs);
    }
  };
  command_test::Run r = run({"a", arc, src, "mine.txt"}, &io);
  EXPECT_EQ(r.rc, 0) << r.errors;
  auto got = contents(arc);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::map<std::string, std::string>{{"mine.txt", "mine"}, {"theirs.txt", "theirs"}}));
  EXPECT_EQ(command_test::tempFilesIn(dir.path()), std::vector<std::string>{});

  // And with real processes, many times over.
  for (int pair = 0; pair < 20; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    fs::remove(arc);
    const pid_t pa = spawnTool({"a", arc, src, "mine.txt"});
    const pid_t pb = spawnTool({"a", arc, src, "theirs.txt"});
    EXPECT_EQ(exitCode(pa), 0);
    EXPECT_EQ(exitCode(pb), 0);
    got = contents(arc);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 2u);
  }
}

TEST(ConcurrentRewrites, StaleTemporaryFilesOfOursAreRemovedByTheNextRewrite) {
  TempDir dir;
  const std::string arc = dir.file("arc/x.lzh"), src = dir.file("src") + "/";
  dir.write("src/a.txt", "a");
  dir.write("src/b.txt", "b");
  fs::create_directory(dir.file("arc"));
  ASSERT_EQ(run({"a", arc, src, "a.txt", "b.txt"}).rc, 0);
  const std::string stale = ".lzh-0123456789abcdef.tmp";  // a killed rewrite's
  const std::string live = ".lzh-fedcba9876543210.tmp";   // a rewrite still at work
  dir.write("arc/" + stale, "left by a kill");
  dir.write("arc/" + live, "being written");
  int liveFd = ::open(dir.file("arc/" + live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
  // Names that are not ours, a link and a folder of the right shape.
  dir.write("arc/.lzh-0123456789ABCDEF.tmp", "upper case");
  dir.write("arc/.lzh-0123.tmp", "short");
  dir.write("arc/keep.tmp", "other");
  dir.write("outside.txt", "target");
  fs::create_symlink(dir.file("outside.txt"), dir.file("arc/.lzh-1111111111111111.tmp"));
  fs::create_directory(dir.file("arc/.lzh-2222222222222222.tmp"));

  ASSERT_EQ(run({"d", arc, "a.txt"}).rc, 0);
  ::close(liveFd);
  std::vector<std::string> left;
  for (const auto& p : fs::directory_iterator(dir.file("arc"))) left.push_back(p.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".lzh-0123.tmp", ".lzh-0123456789ABCDEF.tmp",
                                            ".lzh-1111111111111111.tmp", ".lzh-2222222222222222.tmp", live,
                                            "keep.tmp", "x.lzh"}));
  EXPECT_EQ(readFile(dir.file("outside.txt")), "target");
}

TEST(ConcurrentRewrites, ADanglingLinkAsTheArchiveIsReportedAsSuch) {
  TempDir dir;
  dir.write("a.txt", "a");
  fs::create_symlink("gone.lzh", dir.file("x.lzh"));
  const std::string base = dir.path() + "/";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"a", dir.file("x.lzh"), base, "a.txt"},
                                             {"f", dir.file("x.lzh"), base, "a.txt"},
                                             {"d", dir.file("x.lzh"), "a.txt"}}) {
    SCOPED_TRACE(args[0]);
    command_test::Run r = run(args);
    EXPECT_EQ(r.rc, lzh::kResultArchiveMissing);
    EXPECT_NE(r.errors.find("a symbolic link to gone.lzh, which does not exist"), std::string::npos)
        << r.errors;
    EXPECT_EQ(r.errors.find("meanwhile"), std::string::npos) << r.errors;
  }
  EXPECT_FALSE(fs::exists(dir.file("gone.lzh")));
}

}  // namespace
