#include "archive/extract_files.h"

#include <sys/stat.h>

#include <cstdio>

namespace lzh::extract_detail {

unsigned currentUmask() {
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return mask & 0777;
  }
  mode_t old = ::umask(022);
  ::umask(old);
  return old;
}

std::string joinParts(const std::vector<std::string>& parts, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += (i ? "/" : "") + parts[i];
  return s;
}

struct timespec stamp(int64_t s, uint32_t ns) {
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(s);
  t.tv_nsec = static_cast<long>(ns);
  return t;
}

}  // namespace lzh::extract_detail
