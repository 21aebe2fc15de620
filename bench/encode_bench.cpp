// Compression speed and size of our -lh5-/-lh6-/-lh7- encoder against zlib's
// deflate at levels 6 and 9 (what gzip -6 and -9 run), on the same data, in
// one run, in memory (no file I/O, no process start: compress.sh measures
// the whole tool against gzip and jlha).
//
//   encode_bench [CORPUS_DIR] [benchmark flags]
//
// CORPUS_DIR (default: bench/corpus of the source tree, or $KOBUNE_CORPUS) is
// what make-corpus.sh writes. After the runs a table gives, per member, the
// packed sizes and each method's time as a multiple of deflate -6's, with
// the goals: -lh5- 0.48, -lh6- 0.72, -lh7- 0.93 times deflate -6.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gbench_support.h"
#include "codec/encoder.h"

namespace fs = std::filesystem;

namespace {

using bench::MemoryIn;
using bench::slurp;

struct Member {
  std::string name;
  std::vector<uint8_t> data;
};

// Counts what it is given and keeps a reused buffer's worth, like a file.
class CountingOut : public lzh::OutStream {
 public:
  bool write(const void* buf, size_t n) override {
    if (n > scratch_.size()) scratch_.resize(n);
    std::memcpy(scratch_.data(), buf, n);
    size += n;
    return true;
  }
  uint64_t size = 0;

 private:
  std::vector<uint8_t> scratch_;
};

struct MethodCase {
  lzh::EncodeMethod method;
  const char* name;
  double goal;  // time as a multiple of deflate -6
};
const MethodCase kMethods[] = {{lzh::EncodeMethod::Lh5, "-lh5-", 0.48},
                               {lzh::EncodeMethod::Lh6, "-lh6-", 0.72},
                               {lzh::EncodeMethod::Lh7, "-lh7-", 0.93}};

std::map<std::string, uint64_t> packedSizes;

void encodeOurs(benchmark::State& state, const Member* m, const MethodCase* mc) {
  lzh::EncodeOptions options;
  options.method = mc->method;
  uint64_t packed = 0;
  for (auto _ : state) {
    MemoryIn in(m->data);
    CountingOut out;
    auto r = lzh::encode(in, out, options);
    if (!r) state.SkipWithError("encode failed");
    packed = out.size;
  }
  packedSizes[std::string(mc->name) + "/" + m->name] = packed;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m->data.size()));
}

void deflateMember(benchmark::State& state, const Member* m, int level) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(m->data.size())));
  uLongf packed = 0;
  for (auto _ : state) {
    packed = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &packed, m->data.data(), static_cast<uLong>(m->data.size()), level) != Z_OK)
      state.SkipWithError("deflate failed");
  }
  packedSizes["deflate-" + std::to_string(level) + "/" + m->name] = packed;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m->data.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path corpus = bench::corpusFromArgs(argc, argv);
  static std::vector<Member> members;
  for (const char* file : {"text.txt", "source.txt", "exe.bin", "compressed.bin", "jp-sjis.txt"}) {
    Member m{file, slurp(corpus / file)};
    if (m.data.empty()) {
      std::fprintf(stderr, "missing %s: run bench/make-corpus.sh\n", (corpus / file).c_str());
      return 2;
    }
    members.push_back(std::move(m));
  }
  for (const Member& m : members) {
    for (int level : {6, 9}) {
      benchmark::RegisterBenchmark(("deflate-" + std::to_string(level) + "/" + m.name).c_str(), deflateMember,
                                   &m, level)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    for (const MethodCase& mc : kMethods) {
      // Wall time: the encoder's helper threads do most of the work.
      benchmark::RegisterBenchmark((std::string(mc.name) + "/" + m.name).c_str(), encodeOurs, &m, &mc)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  bench::Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-15s %-6s %10s %10s %10s %7s %6s\n", "member", "method", "packed", "deflate-6", "deflate-9",
              "time/d6", "goal");
  for (const Member& m : members) {
    double d6 = reporter.seconds["deflate-6/" + m.name];
    for (const MethodCase& mc : kMethods) {
      std::string key = std::string(mc.name) + "/" + m.name;
      double t = reporter.seconds[key];
      if (t <= 0 || d6 <= 0) continue;
      std::printf("%-15s %-6s %10llu %10llu %10llu %7.2f %6s\n", m.name.c_str(), mc.name,
                  static_cast<unsigned long long>(packedSizes[key]),
                  static_cast<unsigned long long>(packedSizes["deflate-6/" + m.name]),
                  static_cast<unsigned long long>(packedSizes["deflate-9/" + m.name]), t / d6,
                  t / d6 <= mc.goal ? "ok" : "MISSED");
    }
  }
  return 0;
}
