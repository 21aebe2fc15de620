// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes a file below the folder (creating parents); returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
// One word for /bin/sh: the text in single quotes, a single quote in it
// written as '\''.
std::string shq(const std::string& s);
// Runs a command through /bin/sh, returns its exit status; output to *out.
int runShell(const std::string& command, std::string* out = nullptr);
// Runs another LZH tool's command line the same way whatever the caller's
// environment: in the C.UTF-8 locale, so that a tool that converts names
// (bsdtar, jlha) can write Japanese ones under no locale at all; with a
// temporary folder of this process's own, removed at exit; and Java (jlha)
// without the performance-data folder it would leave in /tmp.
int runPeer(const std::string& command, std::string* out = nullptr);
// True when a program is on PATH.
bool haveProgram(const std::string& name);

}  // namespace testing_support
