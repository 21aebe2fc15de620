// Headers from our writer, read by the other LZH tools: every level they
// support extracts byte-identically, names included.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "format/crc16.h"
#include "format/header_writer.h"
#include "tests/interop/interop_support.h"

namespace {

using namespace interop_test;

struct Item {
  std::string name;  // UTF-8
  std::string data;
  bool dir = false;
};

// Stored members: the headers are under test, not the coder.
std::string archiveOf(const std::vector<Item>& items, int level) {
  std::string out;
  for (const Item& it : items) {
    lzh::NewHeader h;
    h.name = it.name;
    h.method = "-lh0-";
    h.packedSize = h.originalSize = it.data.size();
    h.crc = lzh::crc16(it.data.data(), it.data.size());
    h.mtime = 1704164646;
    h.unixMode = it.dir ? 0755 : 0644;
    h.isDirectory = it.dir;
    h.level = level;
    auto bytes = lzh::writeHeader(h);
    EXPECT_TRUE(bytes) << bytes.error().message();
    if (bytes) out += *bytes + it.data;
  }
  return out + '\0';
}

std::map<std::string, std::string> treeOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (auto& p : fs::recursive_directory_iterator(dir))
    files[fs::relative(p.path(), dir).string()] = p.is_directory() ? "<dir>" : readFile(p.path().string());
  return files;
}

std::map<std::string, std::string> expectedTree(const std::vector<Item>& items) {
  std::map<std::string, std::string> t;
  for (const Item& it : items) {
    std::string path;
    size_t start = 0;
    for (;;) {
      size_t slash = it.name.find('/', start);
      if (slash == std::string::npos) break;
      t[it.name.substr(0, slash)] = "<dir>";
      start = slash + 1;
    }
    t[it.name] = it.dir ? "<dir>" : it.data;
  }
  return t;
}

struct Tool {
  const char* program;
  const char* extract;  // %A archive, run inside the target folder
  int minLevel, maxLevel;
};

const Tool kTools[] = {
    {"lhasa", "lhasa xq %A", 0, 2},
    {"7zz", "7zz x -y %A", 0, 2},
    {"bsdtar", "bsdtar -xf %A", 0, 2},
    {"jlha", "jlha xq %A", 0, 2},
};

std::map<std::string, std::string> extractWith(const Tool& t, const std::string& arc, std::string* log) {
  TempDir out;
  std::string cmd = t.extract;
  cmd.replace(cmd.find("%A"), 2, shq(arc));
  int rc = runPeer("cd " + shq(out.path()) + " && " + cmd + " 2>&1", log);
  if (rc != 0) *log += " (exit " + std::to_string(rc) + ")";
  return treeOf(out.path());
}

TEST(WrittenHeaders, OtherToolsExtractEveryLevel) {
  // A level-2 header whose natural length is 256 checks the 0x00-growth rule
  // against 7-Zip and libarchive.
  // Base, 0x00, 0x01 around the name, 0x46, 0x50, 0x51.
  const std::string at256 = std::string(256 - 26 - 5 - 3 - 7 - 5 - 7, 'L');
  const std::vector<Item> items = {{"top.txt", "top level\n"},
                                   {"dir", "", true},
                                   {"dir/sub/deep.txt", std::string(3000, 'd')},
                                   {"empty.txt", ""},
                                   {at256, "padded"}};
  {
    lzh::NewHeader h;
    h.name = at256;
    h.unixMode = 0644;
    ASSERT_EQ(lzh::writeHeader(h)->size(), 257u) << "the name no longer gives a 256-byte header";
  }
  TempDir work;
  bool ran = false;
  for (const Tool& t : kTools) {
    if (!haveProgram(t.program)) continue;
    ran = true;
    for (int level = t.minLevel; level <= t.maxLevel; ++level) {
      SCOPED_TRACE(std::string(t.program) + " level " + std::to_string(level));
      std::vector<Item> its = items;
      if (level == 0) its.pop_back();  // the long name is about level 2
      std::string name = "w.lzh";
      name[0] = static_cast<char>('0' + level);
      std::string arc = work.write(name, archiveOf(its, level));
      std::string log;
      EXPECT_EQ(extractWith(t, arc, &log), expectedTree(its)) << log;
    }
  }
  if (!ran) GTEST_SKIP() << "none of lhasa, 7zz, bsdtar, jlha is installed";
}

TEST(WrittenHeaders, ANameWithNoCp932FormLeavesTheOtherNamesAlone) {
  // 한 and the emoji have no CP932 form; 表 has a 0x5C trail byte in CP932. Each tool must read the CP932 names of the mixed archive as it
  // reads them where they are alone (unar guesses one encoding for all the
  // names it sees), and every name must stay a file of its own.
  const std::vector<Item> cp932 = {{"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt", "tesuto"}};  // テスト.txt
  // More of them than of the others: a guess from all the bytes then
  // leans away from Shift_JIS.
  const std::vector<Item> odd = {
      {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4.txt", "hangul"},  // 한국어.txt
      {"\xEB\x8D\x94 \xEB\xA7\x8E\xEC\x9D\x80 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\xAC\xB8\xEC\x84\x9C.txt",
       "more"},                                            // 더 많은 한국어 문서.txt
      {"\xED\x95\x9C/\xE8\xA1\xA8.txt", "hyo"},         // 한/表.txt
      {"emoji\xF0\x9F\x98\x80.txt", "emoji"}};
  const Tool tools[] = {kTools[0], kTools[1], kTools[2], {"unar", "unar -q -D %A", 0, 2}};
  TempDir work;
  std::vector<Item> mixed = cp932;
  mixed.insert(mixed.end(), odd.begin(), odd.end());
  bool ran = false;
  for (const Tool& t : tools) {
    if (!haveProgram(t.program)) continue;
    ran = true;
    for (int level : {1, 2}) {
      SCOPED_TRACE(std::string(t.program) + " level " + std::to_string(level));
      std::string log;
      auto alone = extractWith(t, work.write("alone.lzh", archiveOf(cp932, level)), &log);
      auto both = extractWith(t, work.write("mixed.lzh", archiveOf(mixed, level)), &log);
      for (const auto& [name, data] : alone) {
        auto it = both.find(name);
        EXPECT_TRUE(it != both.end() && it->second == data) << name << "\n" << log;
      }
      size_t files = 0;
      for (const auto& [name, data] : both) files += data != "<dir>";
      EXPECT_EQ(files, mixed.size()) << log;
    }
  }
  if (!ran) GTEST_SKIP() << "none of lhasa, 7zz, bsdtar, unar is installed";
  // libarchive reads the UTF-16 copy and the code page header: every name
  // right.
  if (haveProgram("bsdtar")) {
    std::string log;
    for (int level : {1, 2})
      EXPECT_EQ(extractWith(kTools[2], work.write("m.lzh", archiveOf(mixed, level)), &log), expectedTree(mixed))
          << log;
  }
}

}  // namespace
