// Archives that jlha-utils writes at test time, read by us and compared with
// the source files and with lhasa's extraction of the same archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "io/memory_stream.h"
#include "lzh/archive_reader.h"
#include "tests/interop/interop_support.h"

namespace {

using namespace interop_test;

using StringOut = lzh::MemoryOutStream<std::string>;

// Text with long repeats, pseudo-random bytes (matches at every distance),
// and the small files every coder must get right.
std::map<std::string, std::string> sourceFiles() {
  std::string text;
  for (int i = 0; i < 2500; ++i) text += "line " + std::to_string(i % 97) + " of some repetitive text\n";
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 70000; ++i) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>((x >> 16) % (i % 3 == 0 ? 256 : 16));
  }
  return {{"text.txt", text},
          {"noise.bin", noise},
          {"empty", ""},
          {"one", "1"},
          {"sub/deeper/zeros.bin", std::string(70000, '\0')}};
}

std::map<std::string, std::string> treeOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (auto& p : fs::recursive_directory_iterator(dir))
    if (p.is_regular_file()) files[fs::relative(p.path(), dir).string()] = readFile(p.path().string());
  return files;
}

class JlhaArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("jlha")) GTEST_SKIP() << "jlha (jlha-utils) is not installed";
    for (const auto& [name, data] : sourceFiles()) src_.write("src/" + name, data);
  }
  std::string make(const std::string& command, const std::string& name, const std::string& files) {
    std::string arc = work_.file(name);
    std::string out;
    int rc = runPeer(
        "cd " + shq(src_.file("src")) + " && jlha " + command + " " + shq(arc) + " " + files + " 2>&1", &out);
    EXPECT_EQ(rc, 0) << out;
    return arc;
  }
  TempDir src_, work_;
};

class JlhaMethods : public JlhaArchives, public ::testing::WithParamInterface<const char*> {};

TEST_P(JlhaMethods, EveryLevelExtractsByteIdentically) {
  const auto expected = sourceFiles();
  const bool lhasa = haveProgram("lhasa");
  {
    const std::string method = GetParam();
    for (const char* level : {"0", "1", "2"}) {
      std::string cmd = std::string("a") + level + method;
      SCOPED_TRACE(cmd);
      std::string arc = make(cmd, cmd + ".lzh", "text.txt noise.bin empty one sub");
      auto r = lzh::ArchiveReader::open(arc);
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_FALSE(r->walkError());
      size_t files = 0;
      for (const lzh::Entry& e : r->entries()) {
        if (e.isDirectory) continue;
        ++files;
        EXPECT_EQ(e.headerLevel, level[0] - '0');
        StringOut out;
        lzh::Status s = r->extractTo(e, out);
        ASSERT_TRUE(s) << s.error().message();
        ASSERT_TRUE(expected.count(e.name)) << e.name;
        EXPECT_TRUE(out.bytes == expected.at(e.name)) << e.name;
      }
      EXPECT_EQ(files, expected.size());

      // The tool's own extraction, against lhasa's of the same archive.
      TempDir ours;
      std::string msg;
      ASSERT_EQ(
          runShell(std::string(LZH_TOOL_PATH) + " x " + shq(arc) + " " + shq(ours.path() + "/") + " 2>&1",
                   &msg),
          0)
          << msg;
      EXPECT_EQ(treeOf(ours.path()), expected);
      if (lhasa) {
        TempDir theirs;
        ASSERT_EQ(runPeer("cd " + shq(theirs.path()) + " && lhasa xq " + shq(arc) + " >/dev/null 2>&1"), 0);
        EXPECT_EQ(treeOf(theirs.path()), treeOf(ours.path()));
      }
    }
  }
}

// Stored, -lh5- (jlha's default), -lh6- and -lh7-.
INSTANTIATE_TEST_SUITE_P(Methods, JlhaMethods, ::testing::Values("z", "", "o6", "o7"));

TEST_F(JlhaArchives, ShiftJisNamesWithBackslashTrailBytes) {
  // 表, ソ, 能 and 十 all have 0x5C as their second Shift_JIS byte.
  src_.write("src/\xE8\xA1\xA8\xE3\x82\xBD.txt", "hyou-so");
  src_.write("src/\xE8\x83\xBD/\xE5\x8D\x81.txt", "nou-juu");
  for (const char* cmd : {"a0y", "a1y", "a2y"}) {
    SCOPED_TRACE(cmd);
    std::string arc = make(cmd, std::string(cmd) + ".lzh", "'\xE8\xA1\xA8\xE3\x82\xBD.txt' '\xE8\x83\xBD'");
    auto r = lzh::ArchiveReader::open(arc);
    ASSERT_TRUE(r) << r.error().message();
    std::map<std::string, std::string> got;
    for (const lzh::Entry& e : r->entries()) {
      if (e.isDirectory) continue;
      StringOut out;
      ASSERT_TRUE(r->extractTo(e, out));
      got[e.name] = out.bytes;
    }
    std::map<std::string, std::string> want = {{"\xE8\xA1\xA8\xE3\x82\xBD.txt", "hyou-so"},
                                               {"\xE8\x83\xBD/\xE5\x8D\x81.txt", "nou-juu"}};
    EXPECT_EQ(got, want);
    // The stored bytes are CP932, kept as they are.
    bool sawRaw = false;
    for (const lzh::Entry& e : r->entries())
      sawRaw |= e.rawName.find("\x95\x5C\x83\x5C") != std::string::npos;
    EXPECT_TRUE(sawRaw);
  }
}

}  // namespace
