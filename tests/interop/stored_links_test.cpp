// Links we store are links for the readers that know the Unix form: lhasa
// and libarchive make each one a link with the stored target, at every
// header level.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/interop/interop_support.h"
#include "tests/lzh/command_test_support.h"

namespace {

using namespace interop_test;

std::map<std::string, std::string> linksBelow(const std::string& root) {
  std::map<std::string, std::string> links;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_symlink()) links[it->path().lexically_relative(root).string()] = fs::read_symlink(it->path()).string();
  return links;
}

TEST(StoredLinks, LhasaAndLibarchiveExtractThemAsLinks) {
  TempDir dir;
  dir.write("src/t/f.txt", "file");
  dir.write("src/t/sub/g.txt", "deep");
  const std::map<std::string, std::string> links = {
      {"t/to-file", "f.txt"}, {"t/to-folder", "sub"}, {"t/sub/dangling", "../nowhere/x"}, {"t/sub/up", "../f.txt"}};
  for (const auto& [at, target] : links) ASSERT_EQ(::symlink(target.c_str(), dir.file("src/" + at).c_str()), 0);
  const struct {
    const char* tool;
    const char* command;
  } readers[] = {{"lhasa", "lhasa xq "}, {"bsdtar", "bsdtar -xf "}};
  for (const char* level : {"-h0", "-h1", "-h2"}) {
    const std::string arc = dir.file(std::string("a") + level + ".lzh");
    auto r = command_test::run({"a", "-r", level, arc, dir.path() + "/src/", "t"});
    ASSERT_EQ(r.rc, 0) << r.errors;
    for (const auto& reader : readers) {
      if (!haveProgram(reader.tool)) continue;
      SCOPED_TRACE(std::string(reader.tool) + " " + level);
      const std::string out = dir.file(std::string(reader.tool) + level);
      fs::create_directories(out);
      EXPECT_EQ(runShell("cd " + shq(out) + " && " + reader.command + shq(arc) + " 2>&1"), 0);
      std::map<std::string, std::string> want;
      for (const auto& [at, target] : links) want[at] = target;
      EXPECT_EQ(linksBelow(out), want);
      EXPECT_EQ(readFile(out + "/t/f.txt"), "file");
    }
  }
}

}  // namespace
