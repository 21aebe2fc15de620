// Archives that we write, read back by us and by every free LZH reader on
// Debian (lhasa, 7-Zip, libarchive, jlha-utils), for every method and
// header level: the extracted bytes must be the source files, and their
// listings must agree with what was stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "format/name_codec.h"
#include "tests/interop/interop_support.h"
#include "tests/lzh/command_test_support.h"

namespace {

using namespace interop_test;

using Tree = std::map<std::string, std::string>;

std::string textOfSize(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "row " + std::to_string(i * 31 % 977) + " of a table\n";
  s.resize(n);
  return s;
}

std::string noise(size_t n) {
  std::string s(n, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x >> 56);
  }
  return s;
}

// Empty, one byte, incompressible, highly repetitive, sizes at the
// encoder's block and window edges, blocks of the most items; and runs of
// zeros whose streams end at different bits of their last byte (jlha lost
// the last match of a stream that ended exactly at a byte's end).
const Tree& plainFiles() {
  static const Tree files = [] {
    Tree t = {
        {"empty", ""},
        {"one", "x"},
        {"noise.bin", noise(40000)},
        {"zeros.bin", std::string(600000, '\0')},
        {"abc.txt",
         [] {
           std::string s;
           while (s.size() < 300000) s += "abcabcabd";
           return s;
         }()},
        {"sub/block65535.txt", textOfSize(65535)},
        {"sub/block65536.txt", textOfSize(65536)},
        {"sub/deeper/crossing.txt", textOfSize(70000) + textOfSize(70000)},
        // Random letters: compressible, but hardly a match, so full blocks.
        {"sub/letters.txt",
         [] {
           std::string s = noise(200000);
           for (char& c : s) c = static_cast<char>('A' + (static_cast<unsigned char>(c) & 31));
           return s;
         }()},
    };
    for (size_t n = 70000; n < 70060; n += 3) t["ends/zeros-" + std::to_string(n)] = std::string(n, '\0');
    return t;
  }();
  return files;
}

// CP932 names (with 0x5C trail bytes: 表, ソ, 能) and names only UTF-8 holds.
const Tree& namedFiles() {
  static const Tree files = {
      {"日本語テキスト.txt", "nihongo"}, {"表ソ能.txt", "dame-moji"}, {"フォルダ/ﾊﾝｶｸ.txt", "hankaku"},
      {"한국어.txt", "hangul"},          {"smile 😀.txt", "emoji"},
  };
  return files;
}

Tree treeOf(const std::string& dir) {
  Tree files;
  if (!fs::exists(dir)) return files;
  for (auto& p : fs::recursive_directory_iterator(dir))
    if (p.is_regular_file()) files[fs::relative(p.path(), dir).string()] = readFile(p.path().string());
  return files;
}

std::vector<std::string> contents(const Tree& t) {
  std::vector<std::string> v;
  for (auto& [name, data] : t) v.push_back(data);
  std::sort(v.begin(), v.end());
  return v;
}

struct Format {
  const char* method;
  const char* level;
};

class WriteRoundTrip : public ::testing::TestWithParam<Format> {
 protected:
  std::string make(const char* kind, const Tree& files) {
    std::vector<std::string> args = {"a", GetParam().method, GetParam().level,
                                     dir.file(std::string(kind) + ".lzh"), dir.path() + "/" + kind + "/"};
    for (auto& [name, data] : files) {
      dir.write(std::string(kind) + "/" + name, data);
      args.push_back(name);
    }
    auto r = command_test::run(args);
    EXPECT_EQ(r.rc, 0) << r.errors;
    return dir.file(std::string(kind) + ".lzh");
  }

  // Extracts with a shell command run in a fresh folder; returns the tree.
  Tree extractWith(const std::string& tool, const std::string& command) {
    std::string out = dir.file("x-" + tool + "-" + std::to_string(++runs));
    fs::create_directories(out);
    std::string log;
    int rc = runPeer("cd " + shq(out) + " && " + command + " 2>&1", &log);
    EXPECT_EQ(rc, 0) << tool << ": " << log;
    return treeOf(out);
  }

  TempDir dir;
  int runs = 0;
};

TEST_P(WriteRoundTrip, OursReadsBackEveryFileAndName) {
  for (const Tree* files : {&plainFiles(), &namedFiles()}) {
    std::string arc = make(files == &plainFiles() ? "plain" : "named", *files);
    EXPECT_EQ(command_test::run({"t", arc}).rc, 0);
    EXPECT_EQ(extractWith("ours", shq(LZH_TOOL_PATH) + " x " + shq(arc) + " ./"), *files);
    // The method asked for, or a stored entry where that is not smaller.
    auto r = lzh::ArchiveReader::open(arc);
    ASSERT_TRUE(r);
    for (const lzh::Entry& e : r->entries()) {
      std::string want = std::string(GetParam().method) == "-z"    ? "-lh0-"
                         : std::string(GetParam().method) == "-o5" ? "-lh5-"
                         : std::string(GetParam().method) == "-o6" ? "-lh6-"
                                                                   : "-lh7-";
      EXPECT_TRUE(e.method == want || e.method == "-lh0-") << e.name << " " << e.method;
      EXPECT_TRUE(e.name != "zeros.bin" || e.method == want) << e.method;
      EXPECT_EQ(e.headerLevel, GetParam().level[2] - '0');
    }
  }
}

TEST_P(WriteRoundTrip, LhasaExtractsTheSameBytes) {
  if (!haveProgram("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  std::string plain = make("plain", plainFiles());
  EXPECT_EQ(runPeer("lhasa t " + shq(plain) + " > /dev/null 2>&1"), 0);
  EXPECT_EQ(extractWith("lhasa", "lhasa x " + shq(plain)), plainFiles());
  // lhasa shows stored name bytes as Latin-1; the contents still match.
  std::string named = make("named", namedFiles());
  EXPECT_EQ(contents(extractWith("lhasa", "lhasa x " + shq(named))), contents(namedFiles()));
}

TEST_P(WriteRoundTrip, SevenZipExtractsTheSameBytesAndListsTheSizes) {
  if (!haveProgram("7zz")) GTEST_SKIP() << "7zz (7zip) is not installed";
  std::string plain = make("plain", plainFiles());
  EXPECT_EQ(runPeer("7zz t " + shq(plain) + " > /dev/null 2>&1"), 0);
  EXPECT_EQ(extractWith("7zz", "7zz x -y " + shq(plain) + " > /dev/null"), plainFiles());
  std::string listing;
  runPeer("7zz l -slt " + shq(plain), &listing);
  for (auto& [name, data] : plainFiles())
    EXPECT_NE(listing.find("Path = " + name + "\nFolder = -\nSize = " + std::to_string(data.size()) + "\n"),
              std::string::npos)
        << name;
  std::string named = make("named", namedFiles());
  EXPECT_EQ(contents(extractWith("7zz", "7zz x -y " + shq(named) + " > /dev/null")), contents(namedFiles()));
}

TEST_P(WriteRoundTrip, LibarchiveExtractsTheSameBytesAndNames) {
  if (!haveProgram("bsdtar")) GTEST_SKIP() << "bsdtar (libarchive-tools) is not installed";
  std::string plain = make("plain", plainFiles());
  EXPECT_EQ(extractWith("bsdtar", "bsdtar -xf " + shq(plain)), plainFiles());
  std::string listing;
  runPeer("bsdtar -tf " + shq(plain), &listing);
  std::string expected;
  for (auto& [name, data] : plainFiles()) expected += name + "\n";
  EXPECT_EQ(listing, expected);
  // libarchive reads the code page of ext 0x46, which level 0 cannot carry.
  if (std::string(GetParam().level) == "-h0") return;
  std::string named = make("named", namedFiles());
  EXPECT_EQ(extractWith("bsdtar", "bsdtar -xf " + shq(named)), namedFiles());
}

TEST_P(WriteRoundTrip, JlhaExtractsTheSameBytes) {
  if (!haveProgram("jlha")) GTEST_SKIP() << "jlha (jlha-utils) is not installed";
  std::string plain = make("plain", plainFiles());
  EXPECT_EQ(extractWith("jlha", "jlha x " + shq(plain) + " > /dev/null"), plainFiles());
  std::string named = make("named", namedFiles());
  EXPECT_EQ(contents(extractWith("jlha", "jlha x " + shq(named) + " > /dev/null")), contents(namedFiles()));
}

// Long runs of zeros make blocks whose one symbol takes no bits. libarchive
// lost the last window of a stream that ended in such a block (8,000,000
// zeros did, at -lh5-); every reader must give back every byte.
TEST(ZeroRuns, EveryReaderExtractsThemWhole) {
  TempDir dir;
  const size_t sizes[] = {8000000, 1000000};
  for (size_t size : sizes) dir.write("src/zeros-" + std::to_string(size), std::string(size, '\0'));
  struct Reader {
    const char* program;
    const char* command;  // extracts ARC into the current folder
  };
  const Reader readers[] = {
      {"lhasa", "lhasa x ARC"},
      {"7zz", "7zz x -y ARC > /dev/null"},
      {"bsdtar", "bsdtar -xf ARC"},
      {"jlha", "jlha x ARC > /dev/null"},
  };
  int n = 0;
  for (const char* method : {"-o5", "-o6", "-o7"}) {
    std::string arc = dir.file(std::string("zeros") + method + ".lzh");
    std::vector<std::string> args = {"a", method, arc, dir.path() + "/src/"};
    for (size_t size : sizes) args.push_back("zeros-" + std::to_string(size));
    ASSERT_EQ(command_test::run(args).rc, 0) << method;
    for (const Reader& r : readers) {
      if (!haveProgram(r.program)) continue;
      std::string out = dir.file("x" + std::to_string(++n));
      fs::create_directories(out);
      std::string command = r.command;
      command.replace(command.find("ARC"), 3, shq(arc));
      std::string log;
      EXPECT_EQ(runPeer("cd " + shq(out) + " && " + command + " 2>&1", &log), 0)
          << r.program << " " << method << ": " << log;
      for (size_t size : sizes) {
        std::string data = readFile(out + "/zeros-" + std::to_string(size));
        EXPECT_EQ(data.size(), size) << r.program << " " << method;
        EXPECT_EQ(data.find_first_not_of('\0'), std::string::npos) << r.program << " " << method;
      }
    }
  }
}

// After a series of rewrites of an archive whose members have different
// header levels and methods, every reader still accepts it and extracts the
// files as they are now.
TEST(RewrittenArchive, EveryReaderStillAcceptsIt) {
  TempDir dir;
  std::string arc = dir.file("mixed.lzh"), src = dir.path() + "/src/";
  Tree files = {
      {"first.txt", textOfSize(20000)}, {"second.txt", textOfSize(30000)}, {"third.bin", noise(5000)}};
  for (auto& [name, data] : files) dir.write("src/" + name, data);
  ASSERT_EQ(command_test::run({"a", "-h0", arc, src, "first.txt"}).rc, 0);
  ASSERT_EQ(command_test::run({"a", "-h1", "-o6", arc, src, "second.txt"}).rc, 0);
  ASSERT_EQ(command_test::run({"a", "-o7", arc, src, "third.bin"}).rc, 0);
  files["second.txt"] = textOfSize(31000);
  dir.write("src/second.txt", files["second.txt"]);
  command_test::setMtime(src + "second.txt", 2000000000);
  ASSERT_EQ(command_test::run({"f", arc, src, "second.txt"}).rc, 0);
  ASSERT_EQ(command_test::run({"d", arc, "third.bin"}).rc, 0);
  files.erase("third.bin");
  files["fourth.txt"] = "fourth";
  dir.write("src/fourth.txt", "fourth");
  ASSERT_EQ(command_test::run({"a", "-h1", arc, src, "fourth.txt"}).rc, 0);

  struct Reader {
    const char* program;
    std::string command;
  };
  const Reader readers[] = {
      {"lhasa", "lhasa x " + shq(arc)},
      {"7zz", "7zz x -y " + shq(arc) + " > /dev/null"},
      {"bsdtar", "bsdtar -xf " + shq(arc)},
      {"jlha", "jlha x " + shq(arc) + " > /dev/null"},
  };
  int n = 0;
  for (const Reader& r : readers) {
    if (!haveProgram(r.program)) continue;
    std::string out = dir.file("x" + std::to_string(++n));
    fs::create_directories(out);
    std::string log;
    EXPECT_EQ(runPeer("cd " + shq(out) + " && " + r.command + " 2>&1", &log), 0) << r.program << ": " << log;
    EXPECT_EQ(treeOf(out), files) << r.program;
  }
}

INSTANTIATE_TEST_SUITE_P(MethodsAndLevels, WriteRoundTrip,
                         ::testing::Values(Format{"-z", "-h0"}, Format{"-z", "-h1"}, Format{"-z", "-h2"},
                                           Format{"-o5", "-h0"}, Format{"-o5", "-h1"}, Format{"-o5", "-h2"},
                                           Format{"-o6", "-h0"}, Format{"-o6", "-h1"}, Format{"-o6", "-h2"},
                                           Format{"-o7", "-h0"}, Format{"-o7", "-h1"}, Format{"-o7", "-h2"}),
                         [](const ::testing::TestParamInfo<Format>& i) {
                           return std::string(i.param.method + 1) + "_" + (i.param.level + 1);
                         });

}  // namespace
