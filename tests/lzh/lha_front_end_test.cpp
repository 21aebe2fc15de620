// The lha front end: its grammar turned into the interpreter's, and the
// Unix-style listing that archive managers parse column by column.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "command_test_support.h"
#include "format/crc16.h"
#include "format/header_writer.h"
#include "lha_arguments.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using Args = std::vector<std::string>;

TEST(LhaGrammar, GluedOptionsBecomeTheInterpretersSwitches) {
  const Args entries = {"a.txt", "sub", "sub/b.txt", "only/below.txt"};
  struct Case {
    Args argv;
    Args expected;
  } cases[] = {
      // What file-roller and xarchiver send.
      {{"lq", "x.lzh"}, {"l", "-U", "-q", "--", "x.lzh"}},
      {{"xf", "x.lzh"}, {"x", "-K", "-f", "--", "x.lzh", "./"}},
      {{"xfw=/tmp/out", "x.lzh"}, {"x", "-K", "-f", "--", "x.lzh", "/tmp/out/"}},
      {{"-xw=out/", "x.lzh", "a.txt"}, {"x", "-K", "--", "x.lzh", "out/", "a.txt"}},
      {{"a", "x.lzh", "f", "d/"}, {"a", "-r", "-P", "--", "x.lzh", "./", "f", "d/"}},
      {{"uo7q2", "x.lzh", "f"}, {"u", "-r", "-P", "-o7", "-q", "--", "x.lzh", "./", "f"}},
      {{"m1z", "x.lzh", "f"}, {"m", "-r", "-P", "-h1", "-z", "--", "x.lzh", "./", "f"}},
      {{"ei", "-x.lzh"}, {"e", "-K", "-i", "--", "-x.lzh", "./"}},
      {{"vv", "x.lzh"}, {"v", "-U", "--", "x.lzh"}},
      // A folder brings what is below it; one without its own entry too.
      {{"d", "x.lzh", "sub/"}, {"d", "--", "x.lzh", "sub", "sub/*"}},
      {{"d", "x.lzh", "only"}, {"d", "--", "x.lzh", "only/*"}},
      {{"p", "x.lzh", "a.txt"}, {"p", "-U", "--", "x.lzh", "a.txt"}},
      {{"pq", "x.lzh"}, {"p", "-U", "-q", "--", "x.lzh"}},
      {{"dn", "x.lzh", "a.txt"}, {"l", "-U", "-q", "--", "x.lzh", "a.txt"}},
      // c adds into a new archive.
      {{"c", "x.lzh", "f"}, {"a", "-r", "-P", "--", "x.lzh", "./", "f"}},
      // The names' encoding, before the command or after it; after the
      // archive such a word is a file.
      {{"--archive-kanji-code=euc", "x", "x.lzh"}, {"x", "-K", "--archive-kanji-code=euc", "--", "x.lzh", "./"}},
      {{"l", "--archive-kanji-code=sjis", "x.lzh"}, {"l", "-U", "--archive-kanji-code=sjis", "--", "x.lzh"}},
      {{"a", "x.lzh", "--archive-kanji-code=euc"}, {"a", "-r", "-P", "--", "x.lzh", "./", "--archive-kanji-code=euc"}},
  };
  for (const Case& c : cases) {
    tools::LhaCall call = tools::translateLha(c.argv, entries);
    EXPECT_EQ(call.error, "") << c.argv[0];
    EXPECT_EQ(call.args, c.expected) << c.argv[0];
  }
  for (const Args& bad : {Args{"xk", "x.lzh"}, Args{"ao", "x.lzh", "f"}, Args{"xw", "x.lzh"},
                          Args{"x"}, Args{"-", "x.lzh"},
                          Args{"--archive-kanji-code=jis", "l", "x.lzh"}, Args{"--verbose", "l", "x.lzh"}})
    EXPECT_NE(tools::translateLha(bad).error, "") << bad[0];
}

// Every option that can be glued to a command, alone and together, as the
// interpreter's switches: x and a stand for the commands that extract and
// add (with the switches each always has: -K for x; -r and -P for a).
TEST(LhaGrammar, EveryGluedOptionHasItsSwitch) {
  struct Case {
    const char* key;
    Args switches;
  } extracting[] =
      {
          {"x", {}},
          {"xq", {"-q"}},
          // The quiet levels: a digit after q is its level, never a header level.
          {"xq0", {"-q"}},
          {"xq1", {"-q"}},
          {"xq2", {"-q"}},
          {"xq2f", {"-q", "-f"}},
          {"xf", {"-f"}},
          {"xi", {"-i"}},
          {"xv", {}},
          {"xfiq1", {"-f", "-i", "-q"}},
          {"-xf", {"-f"}},
          {"Xf", {"-f"}},
      },
    adding[] = {
        {"a", {}},
        {"aq0", {"-q"}},
        {"aq1", {"-q"}},
        {"aq2", {"-q"}},
        {"a2q", {"-h2", "-q"}},
        {"aq10", {"-q", "-h0"}},
        {"a0", {"-h0"}},
        {"a1", {"-h1"}},
        {"a2", {"-h2"}},
        {"az", {"-z"}},
        {"ao5", {"-o5"}},
        {"ao6", {"-o6"}},
        {"ao7", {"-o7"}},
        {"a1o6q2", {"-h1", "-o6", "-q"}},
        {"af", {"-f"}},
        {"ai", {"-i"}},
        {"av", {}},
    };
  for (const Case& c : extracting) {
    Args expected = {"x", "-K"};
    expected.insert(expected.end(), c.switches.begin(), c.switches.end());
    expected.insert(expected.end(), {"--", "x.lzh", "./"});
    tools::LhaCall call = tools::translateLha({c.key, "x.lzh"});
    EXPECT_EQ(call.error, "") << c.key;
    EXPECT_EQ(call.args, expected) << c.key;
    EXPECT_FALSE(call.dryRun) << c.key;
  }
  for (const Case& c : adding) {
    Args expected = {"a", "-r", "-P"};
    expected.insert(expected.end(), c.switches.begin(), c.switches.end());
    expected.insert(expected.end(), {"--", "x.lzh", "./", "f"});
    tools::LhaCall call = tools::translateLha({c.key, "x.lzh", "f"});
    EXPECT_EQ(call.error, "") << c.key;
    EXPECT_EQ(call.args, expected) << c.key;
  }
  // n: a dry run, whatever else is glued to it; w=DIR: the rest of the key
  // is the folder to extract into.
  EXPECT_TRUE(tools::translateLha({"xnq2", "x.lzh"}).dryRun);
  EXPECT_TRUE(tools::translateLha({"an", "x.lzh", "f"}).dryRun);
  EXPECT_EQ(tools::translateLha({"xqw=o q1", "x.lzh"}).args, (Args{"x", "-K", "-q", "--", "x.lzh", "o q1/"}));
  // Glued options that are none: o without its 5, 6 or 7, a quiet level
  // past 2 (its digit is no option), w without a folder, a letter of none.
  for (const char* bad : {"ao", "ao4", "xq3", "xw", "xw=", "xwout", "xk", "xF"})
    EXPECT_NE(tools::translateLha({bad, "x.lzh", "f"}).error, "") << bad;
}

// `lha m arc $FILES` with FILES empty: the classic archiver does nothing,
// and so must we, for every command that takes files, dry run included.
TEST(LhaGrammar, NoFilesIsNeverEverything) {
  for (const char* cmd : {"a", "u", "m", "c", "-m", "aq", "un", "mf", "m2o7", "cq"}) {
    tools::LhaCall call = tools::translateLha({cmd, "x.lzh"});
    EXPECT_EQ(call.error, "No files given in argument, do nothing.") << cmd;
    EXPECT_TRUE(call.args.empty()) << cmd;
  }

  TempDir dir;
  dir.write("work/keep.txt", "keep");
  dir.write("work/sub/also.txt", "also");
  const std::string work = testing_support::shq(dir.file("work"));
  for (const char* cmd : {"m", "a", "u", "c"}) {
    std::string out;
    EXPECT_EQ(testing_support::runShell("cd " + work + " && " + testing_support::shq(LHA_TOOL_PATH) + " " + cmd +
                                            " ../backup.lzh 2>&1",
                                        &out),
              1)
        << cmd;
    EXPECT_EQ(out, "lha: No files given in argument, do nothing.\n") << cmd;
    EXPECT_EQ(testing_support::readFile(dir.file("work/keep.txt")), "keep");
    EXPECT_EQ(testing_support::readFile(dir.file("work/sub/also.txt")), "also");
    EXPECT_NE(::access(dir.file("backup.lzh").c_str(), F_OK), 0) << cmd;
  }
}

// A member of a fixed time, owner and size, stored.
std::string member(const std::string& name, const std::string& data, std::optional<uint16_t> mode, int level) {
  lzh::NewHeader h;
  h.name = name;
  h.method = "-lh0-";
  h.packedSize = h.originalSize = data.size();
  h.crc = lzh::crc16(data.data(), data.size());
  h.mtime = 1704164646;  // 2024-01-02 03:04:06 UTC
  h.unixMode = mode;
  h.uid = 1000;
  h.gid = 100;
  h.level = level;
  auto bytes = lzh::writeHeader(h);
  EXPECT_TRUE(bytes);
  return *bytes + data;
}

TEST(LhaListing, ColumnsAsArchiveManagersParseThem) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  TempDir dir;
  const std::string arc = dir.write(
      "x.lzh", member("a.txt", "0123456789", 0644, 2) + member("日本/メモ.txt", "", 0600, 1) +
                   member("dos.txt", "abc", std::nullopt, 0) + std::string(1, '\0'));
  auto list = command_test::run({"l", "-U", "-q", arc});
  EXPECT_EQ(list.rc, 0) << list.errors;
  EXPECT_EQ(list.messages,
            "-rw-r--r--  1000/100        10 100.0% Jan  2  2024 a.txt\n"
            "-rw-------  1000/100         0 ****** Jan  2  2024 日本/メモ.txt\n"
            "[generic]                    3 100.0% Jan  2  2024 dos.txt\n");
  auto verbose = command_test::run({"v", "-U", arc});
  EXPECT_NE(verbose.messages.find("\n-rw-r--r--  1000/100        10      10 100.0% -lh0- 443d Jan  2  2024 a.txt\n"),
            std::string::npos)
      << verbose.messages;
  EXPECT_EQ(verbose.messages.rfind(" PERMSSN    UID  GID    PACKED    SIZE  RATIO METHOD CRC", 0), 0u);
  // p: names between colons, as the classic archiver prints them; -q: data only.
  EXPECT_EQ(command_test::run({"p", "-U", arc, "a.txt", "dos.txt"}).printed,
            "::::::::\na.txt\n::::::::\n0123456789::::::::\ndos.txt\n::::::::\nabc");
  EXPECT_EQ(command_test::run({"p", "-U", "-q", arc, "a.txt"}).printed, "0123456789");
  EXPECT_NE(verbose.messages.find("\n Total         3 files      13      13 100.0%            "), std::string::npos);
}

}  // namespace
