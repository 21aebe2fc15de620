// The meter of a command run through UnlhaMetered: the bytes it reports,
// and a stop asked for from another thread, which ends the command with
// kResultInterrupted, a rewrite leaving the archive as it was and an
// extraction keeping only whole files.
#include "lzh/work_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "lzh/result_codes.h"
#include "lzh/unlha.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

constexpr int kEntries = 4;
constexpr size_t kEntrySize = 24 << 20;

std::string noise(size_t n, unsigned seed) {
  std::mt19937_64 g(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint64_t v = g();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

struct Stored {
  TempDir dir;
  std::string archive = dir.file("big.lzh");
  std::vector<std::string> contents;
  Stored() {
    std::string line = "a -z " + archive;
    for (int i = 0; i < kEntries; ++i) {
      contents.push_back(noise(kEntrySize, static_cast<unsigned>(i)));
      std::string name = "src/f";
      name += std::to_string(i);
      line.append(" ").append(dir.write(name, contents.back()));
    }
    char out[256];
    EXPECT_EQ(Unlha(nullptr, line.c_str(), out, sizeof out), 0) << out;
  }
  int run(const std::string& line, lzh::WorkMeter* meter) {
    char out[2000];
    return UnlhaMetered(nullptr, line.c_str(), out, sizeof out, meter);
  }
  // Every file in the folder is a whole entry; nothing else is there.
  void expectOnlyWholeFiles(const std::string& folder, int* whole) {
    *whole = 0;
    for (const auto& f : fs::recursive_directory_iterator(folder)) {
      ASSERT_TRUE(f.is_regular_file()) << f.path();
      const std::string name = f.path().filename().string();
      ASSERT_EQ(name.rfind('f', 0), 0u) << "a stray file: " << name;
      const int i = std::stoi(name.substr(1));
      EXPECT_TRUE(readFile(f.path().string()) == contents[static_cast<size_t>(i)]) << name << " is cut short";
      ++*whole;
    }
  }
};

TEST(WorkMeter, ReportsTheArchivesBytesAndTheEntryAtWork) {
  Stored s;
  lzh::WorkMeter meter;
  EXPECT_EQ(s.run("t " + s.archive, &meter), lzh::kResultOk);
  EXPECT_EQ(meter.total(), fs::file_size(s.archive));
  EXPECT_EQ(meter.done(), kEntries * kEntrySize) << "every packed byte, once";
  EXPECT_EQ(meter.entry(), "f3");
}

TEST(WorkMeter, AStopBeforeAnyWorkChangesNothing) {
  Stored s;
  const std::string before = readFile(s.archive);
  for (const char* command : {"t", "e", "a", "d"}) {
    SCOPED_TRACE(command);
    lzh::WorkMeter meter;
    meter.requestStop();
    std::string line = command;
    line += ' ';
    line += s.archive;
    if (command[0] == 'e') line.append(" ").append(s.dir.file("out")).append("/");
    if (command[0] == 'a') line.append(" ").append(s.dir.write("new.txt", "new"));
    if (command[0] == 'd') line.append(" f1");
    EXPECT_EQ(s.run(line, &meter), lzh::kResultInterrupted);
    EXPECT_TRUE(readFile(s.archive) == before) << "the archive changed";
  }
  EXPECT_FALSE(fs::exists(s.dir.file("out/f0")));
  // No temporary file is left beside the archive.
  for (const auto& f : fs::directory_iterator(s.dir.path()))
    EXPECT_TRUE(f.path().filename() == "big.lzh" || f.path().filename() == "src" || f.path().filename() == "new.txt" ||
                f.path().filename() == "out")
        << f.path();
}

TEST(WorkMeter, AStopDuringAnExtractionKeepsOnlyWholeFiles) {
  Stored s;
  lzh::WorkMeter meter;
  std::atomic<bool> ended{false};
  // Asked for once more than one entry's bytes went through, from another
  // thread; a command that ends first is no failure, but what it left is
  // checked the same way.
  std::thread stopper([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && meter.done() < kEntrySize + kEntrySize / 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    meter.requestStop();
  });
  const int rc = s.run("e " + s.archive + " " + s.dir.file("out") + "/", &meter);
  ended = true;
  stopper.join();
  int whole = 0;
  s.expectOnlyWholeFiles(s.dir.file("out"), &whole);
  if (rc == lzh::kResultInterrupted)
    EXPECT_LT(whole, kEntries);
  else
    EXPECT_EQ(rc, lzh::kResultOk);
}

TEST(WorkMeter, OneCommandAtATimeIsMetered) {
  lzh::WorkMeter first, second;
  lzh::WorkMeterScope a(&first);
  {
    lzh::WorkMeterScope b(&second);
    EXPECT_EQ(lzh::activeWorkMeter(), &first);
  }
  EXPECT_EQ(lzh::activeWorkMeter(), &first);
}

}  // namespace
