// Damaged archives, case by case: every truncation point, every single-bit
// flip in the headers and a seeded sample of flips in the data, for small
// archives of every method and header level we write (and a level-3 header
// built byte by byte). Each damaged archive is tested (`t`) and extracted
// (`x`) through the command interpreter, and counted and listed through the
// Unlha interface. The outcome must be the right data or a clean error: no
// crash or hang (a watchdog names the case), no file that differs from the
// original, no partial or temporary file, nothing outside the target
// folder, and never "good" for something that is not.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "format/name_codec.h"
#include "lzh/archive_reader.h"
#include "lzh/unlha.h"
#include "tests/lzh/command_test_support.h"
#include "tests/lzh/header_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using command_test::run;
using command_test::setMtime;
using testing_support::readFile;
using testing_support::TempDir;

// The case being run, for the watchdog and crash handlers to name.
char gCase[256] = "";

void onFatal(int sig) {
  const char* what = sig == SIGPROF   ? "corruption sweep: hang (a spin) in "
                     : sig == SIGALRM ? "corruption sweep: hang (no progress) in "
                                      : "corruption sweep: crash in ";
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, gCase, std::strlen(gCase));
  (void)!::write(STDERR_FILENO, "\n", 1);
  const bool hang = sig == SIGPROF || sig == SIGALRM;
  std::signal(hang ? SIGABRT : sig, SIG_DFL);
  ::raise(hang ? SIGABRT : sig);
}

// Per-case bounds. A case takes milliseconds of processor time, so one
// that has used kCpuSeconds of it is spinning; the count is of the
// processor time the process was given, so a loaded machine does not bring
// it closer. A case blocked without spinning is caught by the far longer
// kWallSeconds.
class Watchdog {
 public:
  static constexpr int kCpuSeconds = 5;
  static constexpr int kWallSeconds = 60;

  Watchdog() {
    for (int s : {SIGPROF, SIGALRM, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) old_[s] = std::signal(s, onFatal);
  }
  ~Watchdog() {
    disarm();
    for (auto& [s, h] : old_) std::signal(s, h);
  }
  static void arm() {
    set(ITIMER_PROF, kCpuSeconds);
    set(ITIMER_REAL, kWallSeconds);
  }
  static void disarm() {
    set(ITIMER_PROF, 0);
    set(ITIMER_REAL, 0);
  }

 private:
  static void set(int which, int seconds) {
    struct itimerval t {};
    t.it_value.tv_sec = seconds;
    ::setitimer(which, &t, nullptr);
  }
  std::map<int, void (*)(int)> old_;
};

struct Fixture {
  std::string label;
  std::string bytes;
  std::map<std::string, std::string> files;  // stored path -> contents
  std::set<std::string> folders;
};

std::string text(int seed, size_t n) {
  std::mt19937 g(static_cast<unsigned>(seed));
  static const char* words[] = {"lzh ", "archive ", "header ", "level ", "\xE8\xA1\xA8 ", "data\n", "crc "};
  std::string s;
  while (s.size() < n) s += words[g() % 7];
  return s.substr(0, n);
}

// Archives made by our own writer: a text file, a Shift_JIS name with a 0x5C
// trail byte (表), and a folder with a file in it.
Fixture written(const std::string& method, int level) {
  TempDir src;
  const std::string sjisName = "\xE8\xA1\xA8\xE7\xA4\xBA.txt";  // 表示.txt
  Fixture f;
  f.label = method + " -h" + std::to_string(level);
  f.files = {{"memo.txt", text(level, 300)}, {sjisName, "short"}, {"dir/in.txt", text(7, 120)}};
  f.folders = {"dir"};
  for (const auto& [name, data] : f.files) setMtime(src.write(name, data), 1700000000);
  const std::string arc = src.file("a.lzh");
  auto r = run(
      {"a", "-r", method, "-h" + std::to_string(level), arc, src.path() + "/", "memo.txt", sjisName, "dir"});
  EXPECT_EQ(r.rc, 0) << r.errors;
  f.bytes = readFile(arc);
  return f;
}

// A level-3 header around data our encoder made.
Fixture level3() {
  Fixture base = written("-o5", 2);
  TempDir t;
  auto r = lzh::ArchiveReader::open(t.write("b.lzh", base.bytes));
  Fixture f;
  f.label = "-lh5- level 3";
  for (const lzh::Entry& e : r->entries()) {
    if (e.name != "memo.txt") continue;
    hb::Member m;
    m.level = 3;
    m.method = e.method;
    m.data.resize(e.packedSize);
    r->readAt(e.dataOffset, m.data.data(), m.data.size());
    m.originalSize = e.originalSize;
    m.crc = e.crc;
    m.time = 1700000000;
    m.exts = {{0x01, "memo3.txt"}, {0x02, hb::dirField({"sub"})}};
    f.bytes = hb::build(m);
    f.files["sub/memo3.txt"] = base.files["memo.txt"];
  }
  hb::Member s;
  s.level = 3;
  s.data = "stored at level 3";
  s.exts = {{0x01, "plain.txt"}};
  f.bytes += hb::build(s) + std::string(1, '\0');
  f.files["plain.txt"] = s.data;
  f.folders = {"sub"};
  return f;
}

// Offsets of the type bytes of an entry's 0x00 extended header (the one
// that carries the header CRC), walking the chain as each level lays it out.
std::vector<size_t> crcHeaderTypeBytes(const std::string& b, const lzh::Entry& e) {
  std::vector<size_t> found;
  const size_t h = e.headerOffset;
  const size_t width = e.headerLevel == 3 ? 4 : 2;
  size_t sizeAt = e.headerLevel == 1   ? h + static_cast<unsigned char>(b[h])
                  : e.headerLevel == 2 ? h + 24
                                       : h + 28;
  if (e.headerLevel == 0) return found;
  auto sizeField = [&](size_t at) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
      v |= static_cast<uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
  };
  size_t p = sizeAt + width;
  for (uint64_t size = sizeField(sizeAt); size != 0 && p + size <= e.dataOffset;
       size = sizeField(p - width)) {
    if (b[p] == 0) found.push_back(p);
    p += size;
  }
  return found;
}

struct Tally {
  size_t truncations = 0, headerFlips = 0, dataFlips = 0;
  size_t correct = 0;  // t and x succeeded, every file right
  // A flipped type byte of the CRC header leaves a header without a header
  // CRC, which is read as older writers made it: its name is unprotected
  // and may come out changed (the data is still checked by its CRC).
  size_t renamedWithoutHeaderCrc = 0;
  std::map<int, size_t> errors;     // clean failures, by the result of t
  std::vector<std::string> faults;  // anything else
};

// The cases' scratch folder, in memory where the system has one: the sweep
// creates and removes tens of thousands of small files.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl =
        (::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
        "/kobune-sweep-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Sweep {
 public:
  explicit Sweep(Tally& t) : tally_(t) {}

  // unprotectedName: the damage took away the header CRC, so a changed
  // name cannot be told from a real one; the contents must still be right.
  void check(const Fixture& fx, const std::string& bytes, const std::string& what,
             bool unprotectedName = false) {
    std::snprintf(gCase, sizeof gCase, "%s: %s", fx.label.c_str(), what.c_str());
    const std::string caseDir = dir_.path() + "/case";
    fs::remove_all(caseDir);
    fs::create_directories(caseDir);
    const std::string arc = caseDir + "/c.lzh";
    {
      std::ofstream f(arc, std::ios::binary);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    Watchdog::arm();
    auto tested = run({"t", arc});
    auto extracted = run({"x", arc, caseDir + "/out/"});
    // The program's way in: count, then enumerate the names.
    const int count = UnlhaGetFileCount(arc.c_str());
    int listed = 0;
    bool badName = false;
    if (HARC h = UnlhaOpenArchive(nullptr, arc.c_str(), 0)) {
      char name[1024];
      for (int r = UnlhaFindFirst(h, "*", nullptr); r == 0; r = UnlhaFindNext(h, nullptr), ++listed)
        badName = badName || UnlhaGetFileName(h, name, sizeof name) < 0 || !lzh::isValidUtf8(name);
      UnlhaCloseArchive(h);
    }
    Watchdog::disarm();

    bool renamed = false;
    auto fault = [&](const std::string& why) { tally_.faults.push_back(std::string(gCase) + ": " + why); };
    auto nameFault = [&](const std::string& why) {
      if (unprotectedName)
        renamed = true;
      else
        fault(why);
    };
    if (badName) fault("Unlha gave a name that is not UTF-8");
    if (count >= 0 && tested.rc == 0 && listed != count)
      fault("Unlha counted " + std::to_string(count) + " but listed " + std::to_string(listed));
    for (const auto* r : {&tested, &extracted})
      if (r->rc != 0 && r->errors.empty()) fault("failed without a message");
    if ((tested.rc == 0) != (extracted.rc == 0))
      nameFault("t gave " + std::to_string(tested.rc) + ", x gave " + std::to_string(extracted.rc));

    // Only the archive and the target folder; in it only original files
    // with their original contents.
    for (const auto& e : fs::directory_iterator(caseDir)) {
      const std::string n = e.path().filename();
      if (n != "c.lzh" && n != "out") fault("left " + n + " beside the target folder");
    }
    std::set<std::string> present;
    if (fs::exists(caseDir + "/out")) {
      for (const auto& e : fs::recursive_directory_iterator(caseDir + "/out")) {
        const std::string rel = fs::relative(e.path(), caseDir + "/out");
        if (e.is_symlink()) {
          fault("made a link " + rel);
        } else if (e.is_directory()) {
          if (!isFolderOf(fx, rel)) nameFault("made a folder " + rel);
        } else if (!fx.files.count(rel)) {
          if (unprotectedName && isContentOf(fx, readFile(e.path())))
            renamed = true;
          else
            fault("made a file " + rel);
        } else if (readFile(e.path()) != fx.files.at(rel)) {
          fault("wrong contents in " + rel);
        } else {
          present.insert(rel);
        }
      }
    }
    if (tested.rc == 0) {
      // "Good" must mean every listed file is there, whole.
      auto r = lzh::ArchiveReader::open(arc);
      if (!r) {
        fault("t passed an archive that does not open");
      } else {
        for (const lzh::Entry& e : r->entries())
          if (!e.isDirectory && !present.count(e.name))
            nameFault("t passed, but " + e.name + " is not right");
      }
    }
    if (renamed)
      ++tally_.renamedWithoutHeaderCrc;
    else if (tested.rc == 0)
      ++tally_.correct;
    else
      ++tally_.errors[tested.rc];
  }

 private:
  static bool isFolderOf(const Fixture& fx, const std::string& rel) {
    if (fx.folders.count(rel)) return true;
    for (const auto& [name, data] : fx.files)
      if (name.rfind(rel + "/", 0) == 0) return true;
    return false;
  }

  static bool isContentOf(const Fixture& fx, const std::string& data) {
    for (const auto& [name, d] : fx.files)
      if (d == data) return true;
    return false;
  }

  Tally& tally_;
  ScratchDir dir_;
};

TEST(CorruptionSweep, EveryDamagedArchiveGivesTheRightDataOrACleanError) {
  std::vector<Fixture> fixtures;
  for (const char* method : {"-z", "-o5", "-o6", "-o7"})
    for (int level : {0, 1, 2}) fixtures.push_back(written(method, level));
  fixtures.push_back(level3());

  Watchdog watchdog;
  Tally tally;
  Sweep sweep(tally);
  std::mt19937 rng(20261220);
  constexpr size_t kDataFlipsPerArchive = 48;
  for (const Fixture& fx : fixtures) {
    ASSERT_FALSE(fx.bytes.empty()) << fx.label;
    TempDir t;
    auto reader = lzh::ArchiveReader::open(t.write("f.lzh", fx.bytes));
    ASSERT_TRUE(reader) << fx.label;
    ASSERT_FALSE(reader->walkError()) << fx.label;
    // Which bytes are header and which are data.
    std::vector<bool> isData(fx.bytes.size(), false);
    std::vector<size_t> dataBytes;
    std::set<size_t> crcTypeBytes;
    for (const lzh::Entry& e : reader->entries()) {
      for (size_t at : crcHeaderTypeBytes(fx.bytes, e)) crcTypeBytes.insert(at);
      for (uint64_t i = e.dataOffset; i < e.endOffset(); ++i) {
        isData[i] = true;
        dataBytes.push_back(i);
      }
    }
    ASSERT_EQ(crcTypeBytes.size(), fx.label.find("-h0") == std::string::npos ? reader->entries().size() : 0u)
        << fx.label;

    sweep.check(fx, fx.bytes, "intact");
    for (size_t cut = 0; cut < fx.bytes.size(); ++cut) {
      sweep.check(fx, fx.bytes.substr(0, cut), "cut at " + std::to_string(cut));
      ++tally.truncations;
    }
    for (size_t i = 0; i < fx.bytes.size(); ++i) {
      if (isData[i]) continue;
      for (int bit = 0; bit < 8; ++bit) {
        std::string bad = fx.bytes;
        bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
        sweep.check(fx, bad, "header byte " + std::to_string(i) + " bit " + std::to_string(bit),
                    crcTypeBytes.count(i) > 0);
        ++tally.headerFlips;
      }
    }
    for (size_t n = 0; n < kDataFlipsPerArchive && !dataBytes.empty(); ++n) {
      size_t i = dataBytes[rng() % dataBytes.size()];
      int bit = static_cast<int>(rng() % 8);
      std::string bad = fx.bytes;
      bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
      sweep.check(fx, bad, "data byte " + std::to_string(i) + " bit " + std::to_string(bit));
      ++tally.dataFlips;
    }
  }

  std::string codes;
  size_t clean = 0;
  for (const auto& [rc, n] : tally.errors) {
    codes += " " + std::to_string(rc) + ":" + std::to_string(n);
    clean += n;
  }
  std::printf(
      "corruption sweep: %zu archives, %zu cases (%zu truncations, %zu header bit flips, %zu data bit "
      "flips): %zu read back right, %zu clean errors (by result:%s), %zu renamed in a header left without "
      "its CRC, %zu faults\n",
      fixtures.size(), tally.truncations + tally.headerFlips + tally.dataFlips + fixtures.size(),
      tally.truncations, tally.headerFlips, tally.dataFlips, tally.correct, clean, codes.c_str(),
      tally.renamedWithoutHeaderCrc, tally.faults.size());
  for (size_t i = 0; i < tally.faults.size() && i < 20; ++i) ADD_FAILURE() << tally.faults[i];
  EXPECT_TRUE(tally.faults.empty());
}

}  // namespace
