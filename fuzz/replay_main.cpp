// Replays inputs through the fuzz targets without libFuzzer:
//   fuzz_replay TARGET [FILE|FOLDER]...
// Every file (folders: every file in them, in name order) goes to TARGET's
// body, after a few built-in inputs (empty, one byte, a run of zeros) that
// every body must survive. A missing folder counts as empty, so a target
// without kept crashes still runs. The exit status is 0 when every input
// returned; a crash ends the program with the signal, which fails the test.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_target.h"

namespace fs = std::filesystem;

namespace {

bool runFile(kobune_fuzz::Body body, const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", p.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::fprintf(stderr, "replay %s (%zu bytes)\n", p.c_str(), bytes.size());
  body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET [FILE|FOLDER]...\ntargets:");
    for (const auto& t : kobune_fuzz::registry()) std::fprintf(stderr, " %s", t.name);
    std::fputc('\n', stderr);
    return 2;
  }
  const auto& targets = kobune_fuzz::registry();
  auto it = std::find_if(targets.begin(), targets.end(),
                         [&](const kobune_fuzz::Target& t) { return !std::strcmp(t.name, argv[1]); });
  if (it == targets.end()) {
    std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
    return 2;
  }
  const std::vector<uint8_t> zeros(4096, 0);
  it->body(nullptr, 0);
  it->body(zeros.data(), 1);
  it->body(zeros.data(), zeros.size());

  bool ok = true;
  size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    fs::path p = argv[i];
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(p, ec))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        ok = runFile(it->body, f) && ok;
        ++count;
      }
    } else if (fs::exists(p, ec)) {
      ok = runFile(it->body, p) && ok;
      ++count;
    }
  }
  std::fprintf(stderr, "%s: %zu inputs replayed\n", it->name, count);
  return ok ? 0 : 1;
}
