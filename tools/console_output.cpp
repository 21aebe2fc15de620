#include "console_output.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lzh/result_codes.h"

namespace tools {
namespace {

// One line of standard input without its newline; false at the end of the
// input with nothing read. Standard I/O rather than a stream: <iostream>'s
// start-up (its locales and standard streams) would cost every run of the
// tool more than half a millisecond for a question that is seldom asked.
bool readLine(std::string& line) {
  line.clear();
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
  return c != EOF || !line.empty();
}

}  // namespace

ConsoleOutput::ConsoleOutput(std::string program)
    : program_(std::move(program)), terminal_(::isatty(STDERR_FILENO) == 1) {}

ConsoleOutput::~ConsoleOutput() { clearProgress(); }

void ConsoleOutput::showPathAs(std::string path, std::string shown) {
  path_ = std::move(path);
  shownPath_ = std::move(shown);
}

std::string ConsoleOutput::withPathShown(std::string_view text) const {
  std::string s(text);
  if (path_.empty()) return s;
  for (size_t at = s.find(path_); at != std::string::npos; at = s.find(path_, at + shownPath_.size()))
    s.replace(at, path_.size(), shownPath_);
  return s;
}

void ConsoleOutput::message(std::string_view text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  clearProgress();
  std::string s = withPathShown(text);
  std::fwrite(s.data(), 1, s.size(), messagesToStderr_ ? stderr : stdout);
}

void ConsoleOutput::error(std::string_view text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  clearProgress();
  std::fflush(stdout);
  std::string s = withPathShown(text);
  std::fprintf(stderr, "%s: ", program_.c_str());
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fputc('\n', stderr);
}

void ConsoleOutput::data(const void* buf, size_t n) {
  if (dataFailed_) return;
  if (std::fwrite(buf, 1, n, stdout) != n || std::ferror(stdout)) dataFailed_ = true;
}

// One line, redrawn in place, at most ten times a second; only on a
// terminal, so that logs and pipes stay clean.
void ConsoleOutput::progress(std::string_view text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!terminal_ || metered_) return;
  auto now = std::chrono::steady_clock::now();
  if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  draw(text);
}

void ConsoleOutput::meterLine(std::string_view text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  metered_ = true;
  if (terminal_) draw(text);
}

void ConsoleOutput::meterEnded() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  metered_ = false;
  clearProgress();
}

// The line cut to the terminal's usual width, at a character's start.
void ConsoleOutput::draw(std::string_view text) {
  size_t n = std::min<size_t>(text.size(), 78);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::string line(text.substr(0, n));
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

lzh::OverwriteAnswer ConsoleOutput::askOverwrite(std::string_view name) {
  if (::isatty(STDIN_FILENO) != 1) return lzh::OverwriteAnswer::NotAsked;
  // No meter draws over the question.
  std::lock_guard<std::recursive_mutex> g(lock_);
  clearProgress();
  std::fflush(stdout);
  for (;;) {
    std::fprintf(stderr, "%.*s: already there. Replace it? [y]es, [N]o, [a]ll, [s]kip the rest: ",
                 static_cast<int>(name.size()), name.data());
    std::fflush(stderr);
    std::string answer;
    if (!readLine(answer)) {
      std::fputc('\n', stderr);
      return lzh::OverwriteAnswer::No;
    }
    std::string word;
    for (char c : answer)
      if (!std::isspace(static_cast<unsigned char>(c))) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word.empty() || word == "n" || word == "no") return lzh::OverwriteAnswer::No;
    if (word == "y" || word == "yes") return lzh::OverwriteAnswer::Yes;
    if (word == "a" || word == "all") return lzh::OverwriteAnswer::All;
    if (word == "s" || word == "skip") return lzh::OverwriteAnswer::Skip;
  }
}

bool ConsoleOutput::finish() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  clearProgress();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && !dataFailed_) return true;
  int err = errno;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program_.c_str(),
               err ? std::strerror(err) : "write error");
  return false;
}

void ConsoleOutput::clearProgress() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  shown_ = false;
}

int exitStatus(int rc) { return rc < 0 ? (-rc > 125 ? 125 : -rc) : rc; }

int answerHelpOrVersion(int argc, char** argv, const char* usage, const char* program) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(usage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("%s (KOBUNE) %s\n", program, LZH_TOOL_VERSION);
    return 0;
  }
  return -1;
}

int finishCommand(ConsoleOutput& out, int rc) {
  if (!out.finish() && rc == lzh::kResultOk) rc = lzh::kResultIoError;
  return exitStatus(rc);
}

}  // namespace tools
