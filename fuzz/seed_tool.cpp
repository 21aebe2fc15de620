// Turns the members of real archives into seeds of the decode target:
//   fuzz_seed_tool OUT_DIR ARCHIVE...
// writes OUT_DIR/ARCHIVE-N for member N in the layout of decode_input.h.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/decode_input.h"
#include "lzh/archive_reader.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_seed_tool OUT_DIR ARCHIVE...\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  const auto& methods = kobune_fuzz::kDecodeMethods;
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    auto reader = lzh::ArchiveReader::open(argv[i]);
    if (!reader) {
      std::fprintf(stderr, "%s: %s\n", argv[i], reader.error().message().c_str());
      continue;
    }
    int n = 0;
    for (const lzh::Entry& e : reader->entries()) {
      auto m = std::find(methods.begin(), methods.end(), e.method);
      if (m == methods.end() || e.originalSize > kobune_fuzz::kDecodeMaxSize) continue;
      std::vector<char> seed(kobune_fuzz::kDecodeHeader + e.packedSize);
      seed[0] = static_cast<char>(m - methods.begin());
      seed[1] = static_cast<char>(e.originalSize & 0xFF);
      seed[2] = static_cast<char>((e.originalSize >> 8) & 0xFF);
      seed[3] = static_cast<char>((e.originalSize >> 16) & 0xFF);
      seed[4] = static_cast<char>(e.osId);
      if (reader->readAt(e.dataOffset, seed.data() + kobune_fuzz::kDecodeHeader, e.packedSize) !=
          static_cast<long>(e.packedSize))
        continue;
      std::ofstream f(out / (fs::path(argv[i]).filename().string() + "-" + std::to_string(n++)),
                      std::ios::binary);
      f.write(seed.data(), static_cast<std::streamsize>(seed.size()));
      ++written;
    }
  }
  std::fprintf(stderr, "%d decode seeds in %s\n", written, out.c_str());
  return 0;
}
