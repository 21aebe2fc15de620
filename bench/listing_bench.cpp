// Listing an archive of 20,000 entries into a window, against the library's
// own listing of it (`lzh l`), in the same run.
//
//   build-*/bench/listing_bench [--benchmark_repetitions=5]
//
// The window is a visible list widget on the offscreen platform, filled by
// the program's own OpenArchive over the in-process library, yielding to
// window events before each further entry as the program does.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QListWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/choose_archive.h"
#include "archive/lzh_library.h"
#include "tests/archive/level0_archive.h"
#include "tests/support/fakes.h"

namespace {

constexpr int kEntries = 20000;

const std::string& archivePath() {
  static const std::string path = [] {
    const std::string dir =
        std::filesystem::temp_directory_path() / ("listing_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<level0::Member> members;
    members.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "folder%03d\\document-%05d.txt", i / 100, i);
      members.push_back({name, "x"});
    }
    const std::string p = dir + "/twenty-thousand.lzh";
    level0::write(p, members);
    return p;
  }();
  return path;
}

// The main window's list as the listing sees it: a real list widget.
class ListWindow : public FakeMainView {
 public:
  QListWidget list;
  ListWindow() {
    list.resize(200, 120);
    list.show();
  }
  void ListClear() override { list.clear(); }
  void ListAdd(const QString& name) override { list.addItem(name); }
  int ListCount() const override { return list.count(); }
  int ListIndex() const override { return list.currentRow(); }
  void SetListIndex(int i) override { list.setCurrentRow(i); }
  void DoEvents() override { QCoreApplication::processEvents(); }
};

void BM_WindowListing(benchmark::State& state) {
  FakeApp f;
  ListWindow window;
  LzhLibrary lib;
  f.app.view = &window;
  f.app.lib = &lib;
  f.app.st.ArchivePath = QString::fromStdString(archivePath());
  for (auto _ : state) {
    OpenArchive(f.app);
    if (window.list.count() != kEntries || !f.dialogs.boxes.empty())
      state.SkipWithError("listing incomplete");
  }
}
BENCHMARK(BM_WindowListing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LzhToolList(benchmark::State& state) {
  const std::string command = std::string(LZH_TOOL_PATH) + " l '" + archivePath() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("lzh l failed");
  }
}
BENCHMARK(BM_LzhToolList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::path(archivePath()).parent_path());
  return 0;
}
