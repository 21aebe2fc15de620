// The settings file survives a kill during a write: a process that writes
// it as fast as it can is killed with SIGKILL at random moments, and the
// file is every time a complete version, the one before a write or the one
// after it, with every other line as it was.
//
// The rule for leftovers: a write goes to a temporary file beside the
// settings file (NAME + "." + six characters) that is renamed over it. A
// kill may leave that temporary file; nothing reads it, and the next write
// makes its own.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdio>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include "platform/profile.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;

std::string settingsText(int counter) {
  std::string s = "[KOBUNE]\r\nDelFile= 1\r\nCounter=" + NumberText(counter).toStdString() +
                  "\r\nOpenPath=/home/user/\xE6\x9B\xB8\xE5\xBA\xAB\r\n; a comment\r\n[MainForm]\r\nTop= "
                  "3105\r\nLeft= 2700\r\n";
  // Enough lines that a write takes a while.
  s += "[Padding]\r\n";
  for (int i = 0; i < 3000; ++i) s += "Key" + std::to_string(i) + "=value " + std::to_string(i * 7) + "\r\n";
  return s;
}

std::vector<std::string> othersIn(const std::string& dir, const std::string& except) {
  std::vector<std::string> found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n != except) found.push_back(n);
    }
    ::closedir(d);
  }
  return found;
}

// The counter the file holds, or -1 when it holds none.
int counterIn(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("Counter= ([0-9]+)\r\n"))) return -1;
  return std::stoi(m[1]);
}

TEST(SettingsFile, SurvivesAKillDuringAWrite) {
  TempDir dir;
  const std::string ini = dir.write("KOBUNE.INI", settingsText(0));
  std::mt19937 rng(1206);
  int last = 0, kills = 0, leftovers = 0;
  for (int i = 0; i < 100; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(PROFILE_WRITER_PATH, PROFILE_WRITER_PATH, ini.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto delay = std::chrono::microseconds(5000 + rng() % 40000);
    if (i % 10 == 0) {
      // Every tenth writer is let finish a write first, however slowly the
      // machine starts it, so that kills also meet a file written over.
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (counterIn(readFile(ini)) <= last && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own, status " << status;
    ++kills;

    const std::string now = readFile(ini);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(now, m, std::regex("Counter= ([0-9]+)\r\n"))) << "kill " << i;
    const int counter = std::stoi(m[1]);
    ASSERT_TRUE(now == settingsText(counter)) << "kill " << i << ": the file is not a complete version";
    ASSERT_GE(counter, last) << "an older version came back";
    last = counter;

    for (const std::string& n : othersIn(dir.path(), "KOBUNE.INI")) {
      EXPECT_TRUE(std::regex_match(n, std::regex(R"(KOBUNE\.INI\.\w{6})"))) << n;
      ::unlink((dir.path() + "/" + n).c_str());
      ++leftovers;
    }
  }
  EXPECT_GT(last, 0) << "no write finished at all";
  std::printf(
      "settings file: %d kills during writes, %d writes finished, %d temporary files left by a kill; "
      "the file complete every time\n",
      kills, last, leftovers);
}

}  // namespace
