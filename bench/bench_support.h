// Helpers the benchmark programs share: whole files in memory, an InStream
// over a buffer (the library's own), and liblhasa's input callback over a buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/memory_stream.h"

namespace bench {

// The whole file, or nothing when it cannot be read.
inline std::vector<uint8_t> slurp(const std::string& path) {
  std::vector<uint8_t> v;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return v;
  uint8_t b[65536];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, f)) > 0) v.insert(v.end(), b, b + n);
  std::fclose(f);
  return v;
}

using MemoryIn = lzh::MemoryInStream;

// The state and callback liblhasa's lha_decoder_new reads packed bytes by.
struct LhasaFeed {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
};

inline size_t lhasaFeed(void* buf, size_t len, void* user) {
  auto* f = static_cast<LhasaFeed*>(user);
  size_t n = std::min(len, f->data->size() - f->pos);
  std::memcpy(buf, f->data->data() + f->pos, n);
  f->pos += n;
  return n;
}

}  // namespace bench
