// encode_file_bench METHOD IN OUT [--verify]
// Compresses IN with -lh5-, -lh6- or -lh7- into OUT (the bare compressed
// stream, no header) and prints "original packed crc". With --verify it then
// decodes OUT with liblhasa and compares the result with IN. compress.sh times
// this program against gzip and jlha.
#include <lha_decoder.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "codec/encoder.h"

namespace {

class FileIn : public lzh::InStream {
 public:
  explicit FileIn(FILE* f) : f_(f) {}
  long read(void* buf, size_t n) override {
    size_t got = std::fread(buf, 1, n, f_);
    return std::ferror(f_) ? -1 : static_cast<long>(got);
  }

 private:
  FILE* f_;
};

class FileOut : public lzh::OutStream {
 public:
  explicit FileOut(FILE* f) : f_(f) {}
  bool write(const void* buf, size_t n) override { return std::fwrite(buf, 1, n, f_) == n; }

 private:
  FILE* f_;
};

bool verify(const char* method, const char* inPath, const char* outPath) {
  std::vector<uint8_t> original = bench::slurp(inPath), packed = bench::slurp(outPath);
  bench::LhasaFeed src{&packed};
  std::string name = method;
  LHADecoder* d = lha_decoder_new(lha_decoder_for_name(name.data()), bench::lhasaFeed, &src, original.size());
  if (!d) return false;
  std::vector<uint8_t> got(original.size());
  size_t total = 0;
  while (total < got.size()) {
    size_t n = lha_decoder_read(d, got.data() + total, got.size() - total);
    if (n == 0) break;
    total += n;
  }
  lha_decoder_free(d);
  return total == original.size() && got == original;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s -lh5-|-lh6-|-lh7- IN OUT [--verify]\n", argv[0]);
    return 2;
  }
  lzh::EncodeOptions options;
  std::string method = argv[1];
  if (method == "-lh5-")
    options.method = lzh::EncodeMethod::Lh5;
  else if (method == "-lh6-")
    options.method = lzh::EncodeMethod::Lh6;
  else if (method == "-lh7-")
    options.method = lzh::EncodeMethod::Lh7;
  else {
    std::fprintf(stderr, "unknown method %s\n", argv[1]);
    return 2;
  }
  FILE* in = std::fopen(argv[2], "rb");
  FILE* out = std::fopen(argv[3], "wb");
  if (!in || !out) {
    std::perror("open");
    return 1;
  }
  FileIn fin(in);
  FileOut fout(out);
  auto result = lzh::encode(fin, fout, options);
  std::fclose(in);
  if (std::fclose(out) != 0 || !result) {
    std::fprintf(stderr, "encode failed\n");
    return 1;
  }
  std::printf("%llu %llu %04x\n", static_cast<unsigned long long>(result->originalSize),
              static_cast<unsigned long long>(result->packedSize), result->crc);
  if (argc > 4 && std::strcmp(argv[4], "--verify") == 0 && !verify(argv[1], argv[2], argv[3])) {
    std::fprintf(stderr, "verify FAILED\n");
    return 1;
  }
  return 0;
}
