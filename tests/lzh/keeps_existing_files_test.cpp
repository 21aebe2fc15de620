// The tools keep what is already there: e/x ask before replacing a file,
// keep it where nobody can answer, and say so; failed output and wrong
// names give clear, single messages; the manual pages' examples run.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <regex>

#include "lzh/unlha.h"
#include "tests/lzh/command_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::readFile;
using testing_support::runShell;
using testing_support::shq;
using testing_support::TempDir;

// An archive of three files one.txt, two.txt, three.txt ("new N"), and a
// target folder where each already stands with "old N".
struct Existing {
  TempDir dir;
  std::string arc, out;
  Existing() {
    for (const char* n : {"one", "two", "three"}) dir.write(std::string("src/") + n + ".txt", std::string("new ") + n);
    arc = dir.file("a.lzh");
    EXPECT_EQ(command_test::run({"a", arc, dir.file("src") + "/", "one.txt", "two.txt", "three.txt"}).rc, 0);
    out = dir.file("out") + "/";
    for (const char* n : {"one", "two", "three"}) dir.write(std::string("out/") + n + ".txt", std::string("old ") + n);
  }
  std::string contents() const {
    return readFile(out + "one.txt") + "," + readFile(out + "two.txt") + "," + readFile(out + "three.txt");
  }
};

// Answers the question from a script, and counts how often it was asked.
class Answers : public command_test::CapturedOutput {
 public:
  explicit Answers(std::deque<lzh::OverwriteAnswer> a) : answers_(std::move(a)) {}
  lzh::OverwriteAnswer askOverwrite(std::string_view name) override {
    asked.emplace_back(name);
    if (answers_.empty()) return lzh::OverwriteAnswer::No;
    auto a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::vector<std::string> asked;

 private:
  std::deque<lzh::OverwriteAnswer> answers_;
};

TEST(ExistingFiles, TheAnswersDecidePerFile) {
  using A = lzh::OverwriteAnswer;
  struct Case {
    std::deque<A> answers;
    size_t asked;
    std::string after;
  } cases[] = {
      {{A::Yes, A::No, A::Yes}, 3, "new one,old two,new three"},
      {{A::No, A::All}, 2, "old one,new two,new three"},
      {{A::Skip}, 1, "old one,old two,old three"},
      {{A::No, A::No, A::No}, 3, "old one,old two,old three"},
  };
  for (const Case& c : cases) {
    Existing t;
    Answers out(c.answers);
    EXPECT_EQ(lzh::runCommand({"x", t.arc, t.out}, out), 0) << out.errors;
    EXPECT_EQ(out.asked.size(), c.asked);
    EXPECT_EQ(t.contents(), c.after);
  }
}

TEST(ExistingFiles, KeptWithANoteWhereNobodyCanBeAsked) {
  Existing t;
  ::unlink((t.out + "two.txt").c_str());
  auto kept = command_test::run({"e", t.arc, t.out});
  EXPECT_EQ(kept.rc, lzh::kResultFileExists);
  EXPECT_EQ(t.contents(), "old one,new two,old three");  // the missing one still came out
  EXPECT_NE(kept.errors.find("one.txt: already there, not replaced (-f replaces it)"), std::string::npos);
  EXPECT_NE(kept.errors.find("three.txt: already there"), std::string::npos);

  auto forced = command_test::run({"x", "-f", t.arc, t.out});
  EXPECT_EQ(forced.rc, 0) << forced.errors;
  EXPECT_EQ(t.contents(), "new one,new two,new three");
}

TEST(ExistingFiles, TheUnlhaInterfaceStillReplaces) {
  Existing t;
  char buf[512];
  EXPECT_EQ(Unlha(nullptr, ("e \"" + t.arc + "\" \"" + t.out + "\"").c_str(), buf, sizeof buf), 0) << buf;
  EXPECT_EQ(t.contents(), "new one,new two,new three");
}

// Runs the lzh tool on a terminal (a pseudo-terminal), typing `input`.
std::string onTerminal(const std::vector<std::string>& args, std::string input, int* status) {
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>("lzh")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(LZH_TOOL_PATH, argv.data());
    ::_exit(127);
  }
  std::string seen;
  size_t typed = 0;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    // One line of input per question, typed once the question is there.
    size_t questions = 0;
    for (size_t at = 0; (at = seen.find("Replace it?", at)) != std::string::npos; ++at) ++questions;
    while (typed < questions) {
      size_t end = input.find('\n');
      std::string line = input.substr(0, end + 1);
      input.erase(0, end + 1);
      if (::write(master, line.data(), line.size()) < 0) break;
      ++typed;
    }
  }
  ::close(master);
  ::waitpid(pid, status, 0);
  return seen;
}

TEST(ExistingFiles, TheToolAsksOnATerminalAndNoIsTheDefault) {
  Existing t;
  int status = 0;
  std::string screen = onTerminal({"x", t.arc, t.out}, "\ny\nwhat\ns\n", &status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  // Enter keeps one, "y" replaces two, an unknown answer asks again, "s"
  // keeps three and whatever would follow.
  EXPECT_EQ(t.contents(), "old one,new two,old three") << screen;
  EXPECT_NE(screen.find("one.txt: already there. Replace it? [y]es, [N]o, [a]ll, [s]kip the rest"),
            std::string::npos)
      << screen;
}

TEST(ToolMessages, OutputThatCannotBeWrittenFails) {
  Existing t;
  for (const std::string& tool : {shq(LZH_TOOL_PATH) + " p ", shq(LHA_TOOL_PATH) + " pq "}) {
    std::string err;
    EXPECT_EQ(runShell(tool + shq(t.arc) + " 2>&1 >/dev/full", &err), 10) << tool;
    EXPECT_NE(err.find("cannot write to standard output"), std::string::npos) << err;
  }
}

TEST(ToolMessages, NamesComeFirstAndAFolderIsToldToEndInASlash) {
  Existing t;
  auto missing = command_test::run({"d", t.arc, "memo.txt"});
  EXPECT_EQ(missing.errors, "memo.txt: no such entry in " + t.arc + "\n");
  std::string out;
  EXPECT_EQ(runShell("cd " + shq(t.dir.path()) + " && " + shq(LZH_TOOL_PATH) + " x a.lzh out 2>&1", &out), 8);
  EXPECT_EQ(out, "lzh: out: no such entry in a.lzh (to extract into the folder, end it with \"/\": out/)\n");
}

TEST(ToolMessages, ATruncatedArchiveIsReportedOnce) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 20000; ++i) big += std::to_string(i) + "\n";
  dir.write("big.txt", big);
  const std::string arc = dir.file("a.lzh");
  ASSERT_EQ(command_test::run({"a", arc, dir.path() + "/", "big.txt"}).rc, 0);
  const std::string whole = readFile(arc);
  dir.write("cut.lzh", whole.substr(0, whole.size() / 2));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"t", dir.file("cut.lzh")}, {"p", dir.file("cut.lzh")},
        {"x", dir.file("cut.lzh"), dir.file("out") + "/"}}) {
    auto r = command_test::run(args);
    EXPECT_NE(r.rc, 0) << args[0];
    size_t count = 0;
    for (size_t at = 0; (at = r.errors.find("truncated", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 1u) << args[0] << ": " << r.errors;
  }
}

// Every command in the EXAMPLES of the manual pages, run as printed in a
// folder holding the files they name.
TEST(ManualPages, EveryExampleRunsAsPrinted) {
  TempDir dir;
  dir.write("notes/todo.txt", "todo\n");
  dir.write("notes/deep/idea.txt", "idea\n");
  dir.write("memo.txt", "memo\n");
  dir.write("pictures/p.txt", "picture\n");
  dir.write("readme.txt", "read me\n");
  ASSERT_EQ(command_test::run({"a", dir.file("docs.lzh"), dir.path() + "/", "readme.txt", "memo.txt"}).rc, 0);
  ASSERT_EQ(runShell("mkdir -p " + shq(dir.file("bin")) + " && ln -s " + shq(LZH_TOOL_PATH) + " " +
                     shq(dir.file("bin/lzh")) + " && ln -s " + shq(LHA_TOOL_PATH) + " " + shq(dir.file("bin/lha"))),
            0);
  size_t ran = 0;
  for (const char* page : {"lzh.1", "kobune-lha.1", "kobune.1"}) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/../packaging/" + page);
    bool examples = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(".SH", 0) == 0) examples = line == ".SH EXAMPLES";
      if (!examples || line.rfind(".B ", 0) != 0) continue;
      std::string cmd = std::regex_replace(line.substr(3), std::regex(R"(\\-)"), "-");
      if (cmd.rfind("lzh ", 0) != 0 && cmd.rfind("lha ", 0) != 0) continue;
      std::string out;
      // Exported, so that every command of a pipe finds these and no other
      // lha installed.
      int rc = runShell("cd " + shq(dir.path()) + " && export PATH=" + shq(dir.file("bin")) +
                            ":\"$PATH\" && " + cmd + " 2>&1",
                        &out);
      EXPECT_EQ(rc, 0) << page << ": " << cmd << "\n" << out;
      ++ran;
    }
  }
  EXPECT_GE(ran, 5u) << "the examples were not found";
  EXPECT_EQ(readFile(dir.file("out/readme.txt")), "read me\n");
  EXPECT_EQ(readFile(dir.file("copy/notes/deep/idea.txt")), "idea\n") << "the pipe's lha x - was ours";
}

}  // namespace
