// The library's command interpreter: one grammar for the `lzh` tool and for
// the Unlha interface the program calls.
//
//   COMMAND [SWITCHES] ARCHIVE [BASEDIR/] [NAMES...]
//
// See lzh/README.md for the commands, switches and result codes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lzh {

// Where a command's messages go: the tool prints them, Unlha collects them
// into the caller's buffer.
class CommandOutput {
 public:
  virtual ~CommandOutput() = default;
  virtual void message(std::string_view text) = 0;      // normal output (a listing)
  virtual void error(std::string_view text) = 0;        // an error for the user
  virtual void progress(std::string_view) {}            // a progress line, may be ignored
  virtual void data(const void* buf, size_t n) { (void)buf; (void)n; }  // `p` output
};

// Runs one command given as already-split arguments. Returns 0 on success,
// otherwise one of the result codes documented in lzh/README.md.
int runCommand(const std::vector<std::string>& args, CommandOutput& out);

// Splits a command line by the rule of the program's quoting: blanks separate
// arguments, double quotes group a text holding blanks; no escapes, no shell.
std::vector<std::string> splitCommandLine(std::string_view line);

}  // namespace lzh
