// The characters whose CP932 form differs from plain Shift_JIS, in names
// of an archive that `lzh a` writes: stored as their CP932 bytes; the
// plain Shift_JIS characters, which have no CP932 form of their own, never
// as the bytes of the CP932 character they would read back as. Read back
// by us and extracted by libarchive, every name is as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "lzh/archive_reader.h"
#include "tests/interop/interop_support.h"
#include "tests/lzh/command_test_support.h"
#include "tests/lzh/cp932_forms.h"

namespace {

using namespace interop_test;

std::string framed(const std::string& s) { return "a" + s + "b.txt"; }

TEST(Cp932FormsInArchives, StoredAsCp932AndReadBackByLibarchive) {
  if (!haveProgram("bsdtar")) GTEST_SKIP() << "bsdtar (libarchive-tools) is not installed";
  TempDir dir;
  std::map<std::string, std::string> files;  // name -> contents
  std::map<std::string, std::string> stored;  // name -> the bytes it must be stored as
  std::map<std::string, std::string> notAs;   // name -> the bytes it must not be stored as
  std::vector<std::string> args = {"a", "", dir.file("a.lzh"), dir.path() + "/src/"};
  for (const auto& f : cp932_forms::forms()) {
    files[framed(f.utf8)] = f.what;
    stored[framed(f.utf8)] = framed(f.bytes);
    if (*f.plain && files.insert({framed(f.plain), std::string("plain ") + f.what}).second)
      notAs[framed(f.plain)] = framed(f.bytes);
  }
  for (const auto& [name, data] : files) {
    dir.write("src/" + name, data);
    args.push_back(name);
  }
  for (const char* level : {"-h1", "-h2"}) {
    SCOPED_TRACE(level);
    const std::string arc = dir.file(std::string("a") + level + ".lzh");
    args[1] = level;
    args[2] = arc;
    auto r = command_test::run(args);
    ASSERT_EQ(r.rc, 0) << r.errors;

    auto reader = lzh::ArchiveReader::open(arc);
    ASSERT_TRUE(reader);
    std::set<std::string> ours;
    for (const lzh::Entry& e : reader->entries()) {
      ours.insert(e.name);
      ASSERT_TRUE(files.count(e.name)) << e.name;
      if (stored.count(e.name)) {
        EXPECT_EQ(e.rawName, stored.at(e.name)) << files.at(e.name);
        EXPECT_EQ(e.codePage, 932u) << files.at(e.name);
      } else {
        EXPECT_NE(e.rawName, notAs.at(e.name)) << files.at(e.name);
      }
    }
    EXPECT_EQ(ours.size(), files.size());

    const std::string out = dir.file(std::string("out") + level);
    fs::create_directories(out);
    std::string log;
    ASSERT_EQ(runPeer("cd " + shq(out) + " && bsdtar -xf " + shq(arc) + " 2>&1", &log), 0) << log;
    std::map<std::string, std::string> theirs;
    for (const auto& e : fs::directory_iterator(out)) theirs[e.path().filename().string()] = readFile(e.path());
    EXPECT_EQ(theirs, files) << log;
  }
}

}  // namespace
