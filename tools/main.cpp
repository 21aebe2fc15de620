// lzh: the command-line archiver, a thin layer over the library's
// command interpreter.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lzh/command.h"

namespace {

const char kUsage[] =
    "usage: lzh COMMAND [SWITCHES] ARCHIVE [DIR/] [NAMES...]\n"
    "commands:\n"
    "  l  list              v  verbose list        t  test every CRC\n"
    "  e  extract (flat)    x  extract with paths  p  print to standard output\n"
    "  a  add               u  update              f  freshen\n"
    "  d  delete            m  move (add, then delete the files)\n"
    "switches:\n"
    "  -o5 -o6 -o7  method (-lh5- by default)   -z  store\n"
    "  -h0 -h1 -h2  header level (2 by default) -r  recurse into folders\n";

class ConsoleOutput : public lzh::CommandOutput {
 public:
  void message(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
  void error(std::string_view text) override {
    std::fputs("lzh: ", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
  }
  void data(const void* buf, size_t n) override { std::fwrite(buf, 1, n, stdout); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  ConsoleOutput out;
  int rc = lzh::runCommand(args, out);
  return rc == 0 ? 0 : 1;
}
