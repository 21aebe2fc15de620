#include "lzh/command.h"

namespace lzh {

int runCommand(const std::vector<std::string>& args, CommandOutput& out) {
  if (args.empty()) {
    out.error("no command given");
    return -1;
  }
  out.error("command not implemented: " + args[0]);
  return -1;
}

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> parts;
  std::string cur;
  bool inQuotes = false, have = false;
  for (char c : line) {
    if (c == '"') {
      inQuotes = !inQuotes;
      have = true;
    } else if (!inQuotes && (c == ' ' || c == '\t')) {
      if (have) parts.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) parts.push_back(cur);
  return parts;
}

}  // namespace lzh
