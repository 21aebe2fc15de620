// Decoding throughput of our -lh5-/-lh6-/-lh7- decoders against liblhasa's
// decoder, on the same compressed streams, in one run.
//
//   decode_bench [CORPUS_DIR] [benchmark flags]
//
// CORPUS_DIR (default: bench/corpus of the source tree, or $KOBUNE_CORPUS)
// is what make-corpus.sh writes. The compressed streams are made once with
// jlha and cached in CORPUS_DIR/decode-streams/. Both sides compute the
// CRC-16 of what they decode (liblhasa always does), and both pull through a
// 64 KiB buffer. After the runs a table gives MB/s and the ratio per stream.
#include <benchmark/benchmark.h>
#include <lha_decoder.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gbench_support.h"
#include "codec/decoder.h"
#include "format/crc16.h"

namespace fs = std::filesystem;

namespace {

using bench::LhasaFeed;
using bench::lhasaFeed;
using bench::MemoryIn;
using bench::slurp;

struct Stream {
  std::string name;    // "text -lh5-"
  std::string method;  // "-lh5-"
  std::vector<uint8_t> packed;
  uint64_t originalSize = 0;
  uint16_t crc = 0;
};

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The one member of a level-0 archive that jlha wrote.
bool loadLevel0Member(const fs::path& archive, Stream& s) {
  std::vector<uint8_t> a = slurp(archive);
  if (a.size() < 24 || a[20] != 0) return false;
  size_t headerSize = size_t{a[0]} + 2;
  uint32_t packed = le32(&a[7]);
  if (headerSize + packed > a.size()) return false;
  s.method.assign(reinterpret_cast<const char*>(&a[2]), 5);
  s.originalSize = le32(&a[11]);
  size_t nameLen = a[21];
  s.crc = static_cast<uint16_t>(a[22 + nameLen] | a[23 + nameLen] << 8);
  s.packed.assign(a.begin() + static_cast<long>(headerSize),
                  a.begin() + static_cast<long>(headerSize + packed));
  return true;
}

std::vector<Stream> loadStreams(const fs::path& corpus) {
  const char* files[] = {"text.txt", "source.txt", "exe.bin", "compressed.bin", "jp-sjis.txt"};
  fs::path cache = corpus / "decode-streams";
  fs::create_directories(cache);
  std::vector<Stream> streams;
  for (const char* m : {"5", "6", "7"}) {
    for (const char* file : files) {
      fs::path input = corpus / file;
      if (!fs::exists(input)) {
        std::fprintf(stderr, "missing %s: run bench/make-corpus.sh\n", input.c_str());
        std::exit(2);
      }
      fs::path archive = cache / (fs::path(file).stem().string() + "-lh" + m + ".lzh");
      if (!fs::exists(archive)) {
        std::string cmd = "cd '" + corpus.string() + "' && jlha a0o" + m + "q '" + archive.string() + "' " +
                          file + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
          std::fprintf(stderr, "jlha failed (is jlha-utils installed?): %s\n", cmd.c_str());
          std::exit(2);
        }
      }
      Stream s;
      if (!loadLevel0Member(archive, s)) {
        std::fprintf(stderr, "cannot read %s\n", archive.c_str());
        std::exit(2);
      }
      s.name = fs::path(file).stem().string() + " " + s.method;
      streams.push_back(std::move(s));
    }
  }
  return streams;
}

void decodeOurs(benchmark::State& state, const Stream* s) {
  std::vector<uint8_t> buf(65536);
  for (auto _ : state) {
    MemoryIn in(s->packed);
    auto dec = lzh::makeDecoder(s->method, in, s->packed.size(), s->originalSize);
    uint16_t crc = 0;
    long n;
    while ((n = dec->read(buf.data(), buf.size())) > 0)
      crc = lzh::crc16Update(crc, buf.data(), static_cast<size_t>(n));
    if (n < 0 || crc != s->crc) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->originalSize));
}

void decodeLhasa(benchmark::State& state, const Stream* s) {
  std::vector<uint8_t> buf(65536);
  char name[6];
  std::memcpy(name, s->method.c_str(), 6);
  LHADecoderType* type = lha_decoder_for_name(name);
  for (auto _ : state) {
    LhasaFeed f{&s->packed};
    LHADecoder* dec = lha_decoder_new(type, lhasaFeed, &f, s->originalSize);
    size_t n, total = 0;
    while ((n = lha_decoder_read(dec, buf.data(), buf.size())) > 0) total += n;
    if (total != s->originalSize || lha_decoder_get_crc(dec) != s->crc) state.SkipWithError("decode failed");
    lha_decoder_free(dec);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->originalSize));
}

}  // namespace

int main(int argc, char** argv) {
  // Absolute: jlha makes the streams from inside the corpus folder.
  const fs::path corpus = fs::absolute(bench::corpusFromArgs(argc, argv));
  static std::vector<Stream> streams = loadStreams(corpus);
  for (const Stream& s : streams) {
    benchmark::RegisterBenchmark(("ours/" + s.name).c_str(), decodeOurs, &s)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("lhasa/" + s.name).c_str(), decodeLhasa, &s)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  bench::Collector reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-22s %9s %9s %7s\n", "stream", "ours MB/s", "lhasa", "ratio");
  for (const Stream& s : streams) {
    double ours = reporter.mbps["ours/" + s.name], lhasa = reporter.mbps["lhasa/" + s.name];
    if (ours > 0 && lhasa > 0)
      std::printf("%-22s %9.0f %9.0f %6.2fx\n", s.name.c_str(), ours, lhasa, ours / lhasa);
  }
  return 0;
}
