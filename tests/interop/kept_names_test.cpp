// Entries freshened under names that decode in no encoding, or in EUC-JP,
// keep their stored name bytes: lhasa, which reads the bytes as they are,
// still tests the archive whole.
#include <gtest/gtest.h>

#include <string>

#include "lzh/result_codes.h"
#include "tests/interop/interop_support.h"
#include "tests/lzh/command_test_support.h"
#include "tests/lzh/header_builder.h"

namespace {

using namespace interop_test;

TEST(KeptNamesInterop, LhasaTestsAnArchiveWhoseOddNamesWereFreshened) {
  if (!haveProgram("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const std::string names[] = {"\x85\x9F.txt", "\xC6\xFC\xCB\xDC\xB8\xEC.txt"};
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    TempDir dir;
    std::string bytes;
    for (const std::string& n : names) {
      hb::Member m;
      m.level = level;
      m.time = level == 2 ? 1000000000 : 0x2A210000;
      m.data = "old";
      if (level == 2)
        m.exts.push_back({0x01, n});
      else
        m.name = n;
      bytes += hb::build(m);
    }
    const std::string arc = dir.write("k.lzh", bytes + std::string(1, '\0'));
    auto before = command_test::entryNames(arc);
    ASSERT_EQ(before.size(), 2u);
    for (const std::string& shown : before) {
      dir.write("src/" + shown, "new contents of " + shown);
      auto r = command_test::run({"f", arc, dir.file("src") + "/", shown});
      ASSERT_EQ(r.rc, lzh::kResultOk) << r.errors;
    }
    EXPECT_EQ(command_test::entryNames(arc), before);
    EXPECT_EQ(runPeer("lhasa t " + shq(arc) + " > /dev/null 2>&1"), 0);
  }
}

}  // namespace
