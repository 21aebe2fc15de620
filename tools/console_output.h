// The terminal side of the command-line tools (`lzh`, `lha`): messages to
// standard output, errors to standard error, a progress line on a
// terminal, and the question whether to replace a file.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "lzh/command.h"

namespace tools {

class ConsoleOutput : public lzh::CommandOutput {
 public:
  explicit ConsoleOutput(std::string program);
  ~ConsoleOutput() override;

  void message(std::string_view text) override;
  void error(std::string_view text) override;
  void data(const void* buf, size_t n) override;
  bool dataFailed() const override { return dataFailed_; }
  void progress(std::string_view text) override;
  // Asked on the terminal when standard input is one; otherwise nobody is
  // there to answer.
  lzh::OverwriteAnswer askOverwrite(std::string_view name) override;

  // Messages name the file at path as shown (a temporary file that stands
  // for standard input or output as "-").
  void showPathAs(std::string path, std::string shown);
  // Messages go to standard error (standard output carries an archive).
  void messagesToStandardError() { messagesToStderr_ = true; }

  // Whether a progress line shows at all (standard error is a terminal).
  bool onTerminal() const { return terminal_; }
  // The line of a percent meter, drawn from another thread; while one is
  // drawn, the command's own progress texts are not shown.
  void meterLine(std::string_view text);
  void meterEnded();

  // Flushes standard output; false (after saying so) when what was written
  // there did not arrive, e.g. on a full disk.
  bool finish();

 private:
  void clearProgress();
  void draw(std::string_view text);

  std::string withPathShown(std::string_view text) const;

  std::string program_;
  std::string path_, shownPath_;
  bool messagesToStderr_ = false;
  bool terminal_;
  bool shown_ = false;
  bool metered_ = false;
  // Held by each write to the terminal: a meter draws from its own thread.
  std::recursive_mutex lock_;
  bool dataFailed_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// The exit status for a result code: the code without its sign.
int exitStatus(int rc);

// No arguments, --help, -h or --version: prints the usage or the version
// and gives the exit status; -1 for any other command line.
int answerHelpOrVersion(int argc, char** argv, const char* usage, const char* program);

// The exit status of a finished command: what sat in standard output's
// buffer must arrive too, so that `p` into a full disk fails.
int finishCommand(ConsoleOutput& out, int rc);

}  // namespace tools
