// What the Google Benchmark programs share: the corpus folder from the
// command line, and a reporter that keeps each run's figures for the
// summary the program prints after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

// CORPUS_DIR as the first argument (taken off argv), else $KOBUNE_CORPUS,
// else bench/corpus of the source tree.
inline std::filesystem::path corpusFromArgs(int& argc, char**& argv) {
  std::filesystem::path corpus = std::filesystem::path(__FILE__).parent_path() / "corpus";
  if (const char* env = std::getenv("KOBUNE_CORPUS")) corpus = env;
  if (argc > 1 && argv[1][0] != '-') {
    corpus = argv[1];
    --argc;
    ++argv;
  }
  return corpus;
}

// Keeps each run's time per iteration (wall clock) and throughput, by the
// name the benchmark was registered under (without "/real_time").
class Collector : public benchmark::ConsoleReporter {
 public:
  explicit Collector(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const std::string& name = r.run_name.function_name;
      seconds[name] = r.GetAdjustedRealTime();
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) mbps[name] = it->second.value / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
  std::map<std::string, double> mbps;
};

}  // namespace bench
