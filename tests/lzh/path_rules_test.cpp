#include "format/path_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(PathRules, SafeNamesSplitIntoComponents) {
  struct {
    const char* name;
    std::vector<std::string> parts;
  } cases[] = {
      {"a.txt", {"a.txt"}},
      {"dir/sub/a.txt", {"dir", "sub", "a.txt"}},
      {"dir//a.txt", {"dir", "a.txt"}},
      {"./dir/./a.txt", {"dir", "a.txt"}},
      {"dir/", {"dir"}},
      {"a..b", {"a..b"}},
      {"..a", {"..a"}},
      {".hidden", {".hidden"}},
      {"x/C:", {"x", "C:"}},
      {"\xE8\xA1\xA8.txt", {"\xE8\xA1\xA8.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = lzh::safePathComponents(c.name);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.parts);
  }
}

TEST(PathRules, UnsafeNamesAreRefused) {
  const char* cases[] = {
      "",
      "/etc/passwd",
      "//x",
      "..",
      "../a",
      "a/../../b",
      "a/..",
      "...",
      "a/.../b",
      "C:",
      "C:/x",
      "c:x",
      ".",
      "./",
      "a\x01"
      "b",
      "a\nb",
      "a\x1b[2J",
      "tab\there",
      "del\x7f",
      "c1\xC2\x9B"
      "x",
  };
  for (const char* name : cases) {
    SCOPED_TRACE(name);
    auto r = lzh::safePathComponents(name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, lzh::ErrorCode::UnsafePath);
    EXPECT_FALSE(r.error().detail.empty());
  }
}

TEST(PathRules, PrintableNamesEscapeControlCharacters) {
  EXPECT_EQ(lzh::printableName("a\x1b]2;x\x07"), "a\\x1B]2;x\\x07");
  EXPECT_EQ(lzh::printableName("ok \xE8\xA1\xA8"), "ok \xE8\xA1\xA8");
  EXPECT_EQ(lzh::printableName("c1\xC2\x9B"), "c1\\x9B");
  EXPECT_EQ(lzh::printableName("bad\xFF"), "bad\\xFF");
}

}  // namespace
