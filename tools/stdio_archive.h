// "-" as the archive of a command line in the lzh grammar: the reading
// commands read the archive from standard input, a, u and m write a new
// one to standard output (`lha c - f | lha x -`).
#pragma once

#include <string>
#include <vector>

#include "console_output.h"

namespace tools {

// Where the archive stands among args (the lzh grammar: switches, the
// command, switches, "--", the archive); args.size() when there is none.
size_t archiveIndex(const std::vector<std::string>& args);

class StdioArchive {
 public:
  StdioArchive() = default;
  StdioArchive(const StdioArchive&) = delete;
  StdioArchive& operator=(const StdioArchive&) = delete;
  ~StdioArchive();

  // When the archive of args is "-", puts a file in its place: standard
  // input itself when it is a file, else a temporary copy of it (LZH is
  // read front to back, but the reader wants a file); for a, u and m a
  // new archive in a temporary folder, which finish() sends on. Messages
  // then go to standard error, out of the archive's way. Gives an error
  // text, empty when all is well.
  std::string prepare(std::vector<std::string>& args, ConsoleOutput& out);

  // After the command: the archive made goes to standard output. Gives
  // the command's result, or an I/O error when that fails.
  int finish(int rc, ConsoleOutput& out);

 private:
  std::string folder_;  // temporary, removed with what is in it
  std::string made_;    // the archive a, u or m made, for standard output
};

}  // namespace tools
