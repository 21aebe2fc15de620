// A stand-in for the program a desktop opens a file with, for the
// end-to-end tests: test_editor MODE FILE.
//   append   appends a line to FILE and ends
//   keep     leaves FILE alone and ends
//   delete   removes FILE and ends
//   view     reads FILE for three seconds, as a user looks at it, and ends
//   handoff  ends at once; a child it leaves behind replaces FILE (a new
//            file renamed over it) two seconds later, as an editor that
//            hands files to its running instance does
// Started as x-terminal-emulator, it runs what follows "-e" instead.
// Each start appends "cwd|arg|arg..." to $KOBUNE_TEST_EDITOR_LOG.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

void logStart(int argc, char** argv) {
  const char* log = std::getenv("KOBUNE_TEST_EDITOR_LOG");
  if (!log) return;
  char cwd[4096] = "";
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  std::ofstream out(log, std::ios::app | std::ios::binary);
  out << cwd;
  for (int i = 1; i < argc; ++i) out << '|' << argv[i];
  out << '\n';
}

bool appendLine(const std::string& path) {
  // A human edit comes well after the extraction; keep the new time clear
  // of the file system's timestamp granularity.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << "edited by test_editor\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  if (self.size() >= 19 && self.compare(self.size() - 19, 19, "x-terminal-emulator") == 0) {
    logStart(argc, argv);
    if (argc < 3 || std::strcmp(argv[1], "-e") != 0) return 2;
    ::execv(argv[2], argv + 2);
    return 127;
  }
  logStart(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: test_editor append|keep|delete|view|handoff FILE\n");
    return 2;
  }
  const std::string mode = argv[1], path = argv[2];
  if (mode == "append") return appendLine(path) ? 0 : 1;
  if (mode == "keep") return 0;
  if (mode == "view") {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return std::ifstream(path, std::ios::binary) ? 0 : 1;
  }
  if (mode == "delete") return std::remove(path.c_str()) == 0 ? 0 : 1;
  if (mode == "handoff") {
    if (::fork() != 0) return 0;
    // The lingering child must not hold the test runner's output open.
    // When /dev/null cannot be opened, closing them is as good.
    if (!std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);
    if (!std::freopen("/dev/null", "w", stderr)) std::fclose(stderr);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string tmp = path + ".swp";
    {
      std::ofstream out(tmp, std::ios::binary);
      out << "replaced by test_editor\n";
    }
    std::rename(tmp.c_str(), path.c_str());
    return 0;
  }
  return 2;
}
