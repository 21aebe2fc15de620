// The Unlha functions as the program calls them: counts, handles, names,
// results read as signed 16-bit, the output buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <system_error>

#include "command/thrown_result.h"
#include "format/header_writer.h"
#include "lzh/result_codes.h"
#include "lzh/unlha.h"
#include "tests/lzh/command_test_support.h"
#include "tests/lzh/header_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using command_test::run;
using testing_support::TempDir;

int16_t asProgramReadsIt(int result) { return static_cast<int16_t>(static_cast<uint16_t>(result & 0xFFFF)); }

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

class UnlhaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = dir.path() + "/my files/";
    dir.write("my files/b.txt", "bee");
    dir.write("my files/sub/c.txt", "sea");
    dir.write("my files/日本語.txt", "nihongo");
    arc = dir.file("my files/a b.lzh");
    ASSERT_EQ(run({"a", "-r", arc, base, "b.txt", "sub", "日本語.txt"}).rc, 0);
  }
  std::vector<std::string> listAll(HARC h) {
    std::vector<std::string> names;
    char buf[256];
    for (int r = UnlhaFindFirst(h, "*.*", nullptr); r >= 0; r = UnlhaFindNext(h, nullptr)) {
      EXPECT_GE(UnlhaGetFileName(h, buf, sizeof buf), 0);
      names.push_back(buf);
    }
    return names;
  }
  TempDir dir;
  std::string base, arc;
};

TEST(ResultCodes, EveryFailureReadsNegativeAsSigned16) {
  for (int code = lzh::kResultBadCommandLine; code >= lzh::kResultInternalError; --code) {
    EXPECT_LT(asProgramReadsIt(code), 0) << code;
    EXPECT_EQ(asProgramReadsIt(code), code);
  }
}

// What the interface and the interpreter make of an exception that reaches
// them: memory running out, or an internal error of its own, with its
// line; never the I/O error that would send the user to the disk.
TEST(ResultCodes, WhatIsThrownToTheEdgeHasItsOwnCode) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    int rc;
    std::string message;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, lzh::kResultOutOfMemory, "out of memory"},
      {"runtime_error", [] { throw std::runtime_error("planted"); }, lzh::kResultInternalError,
       "internal error: planted"},
      {"system_error", [] { throw std::system_error(EIO, std::generic_category(), "planted"); },
       lzh::kResultInternalError, "internal error: planted: Input/output error"},
      {"not an exception", [] { throw 42; }, lzh::kResultInternalError, "internal error"},
  };
  for (const Case& c : cases) {
    std::string message;
    int rc = 0;
    try {
      c.raise();
    } catch (...) {
      rc = lzh::resultOfCaughtException(&message);
    }
    EXPECT_EQ(rc, c.rc) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
}

TEST_F(UnlhaTest, CountsAndListsFilesWithoutDirectoryEntries) {
  // The program hands the path through its quoting: a blank means quotes.
  EXPECT_EQ(UnlhaGetFileCount(inQuotes(arc).c_str()), 3);
  EXPECT_EQ(UnlhaGetFileCount(arc.c_str()), 3);
  HARC h = UnlhaOpenArchive(nullptr, inQuotes(arc).c_str(), 8194);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(listAll(h), (std::vector<std::string>{"b.txt", "sub/c.txt", "日本語.txt"}));
  EXPECT_EQ(UnlhaFindNext(h, nullptr), lzh::kResultNoMoreEntries);
  // "*" matches all too; another pattern selects.
  EXPECT_EQ(UnlhaFindFirst(h, "*", nullptr), 0);
  EXPECT_EQ(UnlhaFindFirst(h, "sub/*", nullptr), 0);
  char buf[256];
  EXPECT_EQ(UnlhaGetFileName(h, buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "sub/c.txt");
  EXPECT_EQ(UnlhaCloseArchive(h), 0);
  EXPECT_EQ(UnlhaCloseArchive(h), lzh::kResultBadHandle);
}

// Date and time of each entry, read from stamps planted in the headers: a
// DOS stamp (levels 0 and 1) comes back as it was stored, whatever the time
// zone; a Unix time (level 2) comes back in local time, here UTC.
TEST(UnlhaDateTime, GiveEachEntrysStampExactly) {
  struct Case {
    int level;
    uint32_t stamp;  // DOS value for levels 0/1, Unix seconds for level 2
    int date, time;  // MS-DOS: (year-1980)<<9 | month<<5 | day; hour<<11 | minute<<5 | second/2
  };
  const Case cases[] = {
      {0, (20206u << 16) | 28093u, 20206, 28093},  // 2019-07-14 13:45:58
      {1, (12321u << 16) | 24576u, 12321, 24576},  // 2004-01-01 12:00:00
      {1, (61343u << 16) | 49021u, 61343, 49021},  // 2099-12-31 23:59:58
      {2, 1600000000u, 20781, 25428},              // 2020-09-13 12:26:40 UTC
  };
  const char* oldTz = std::getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  TempDir dir;
  std::string bytes;
  for (size_t i = 0; i < std::size(cases); ++i) {
    hb::Member m;
    m.level = cases[i].level;
    const std::string name = "f" + std::to_string(i);
    if (m.level <= 1)
      m.name = name;
    else
      m.exts.push_back({0x01, name});
    m.data = "x";
    m.time = cases[i].stamp;
    bytes += hb::build(m);
  }
  bytes += '\0';
  const std::string arc = dir.write("stamps.lzh", bytes);
  HARC h = UnlhaOpenArchive(nullptr, arc.c_str(), 8194);
  ASSERT_NE(h, 0u);
  int r = UnlhaFindFirst(h, "*.*", nullptr);
  for (const Case& c : cases) {
    ASSERT_EQ(r, 0) << "level " << c.level;
    EXPECT_EQ(UnlhaGetDate(h), c.date) << "level " << c.level;
    EXPECT_EQ(UnlhaGetTime(h), c.time) << "level " << c.level;
    r = UnlhaFindNext(h, nullptr);
  }
  EXPECT_EQ(r, lzh::kResultNoMoreEntries);
  UnlhaCloseArchive(h);
  if (oldTz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(UnlhaCount, IsAFullIntAbove32767) {
  TempDir dir;
  std::string bytes;
  constexpr int kEntries = 33000;
  for (int i = 0; i < kEntries; ++i) {
    lzh::NewHeader h;
    h.name = std::to_string(i);
    h.name.insert(0, 1, 'f');
    h.method = "-lh0-";
    h.level = 1;
    auto header = lzh::writeHeader(h);
    ASSERT_TRUE(header);
    bytes += *header;
  }
  bytes += '\0';
  std::string arc = dir.write("many.lzh", bytes);
  int count = UnlhaGetFileCount(arc.c_str());
  EXPECT_EQ(count, kEntries);
  // What the program makes of it when it reads only 16 bits.
  EXPECT_LT(asProgramReadsIt(count), 0);
  HARC h = UnlhaOpenArchive(nullptr, arc.c_str(), 8194);
  int listed = 0;
  for (int r = UnlhaFindFirst(h, "*.*", nullptr); r == 0; r = UnlhaFindNext(h, nullptr)) ++listed;
  EXPECT_EQ(listed, kEntries);
  UnlhaCloseArchive(h);
}

TEST(UnlhaEnumeration, ADamagedArchiveListsWhatPrecedesTheDamageAndThenFails) {
  // Three stored members a, b, c (four bytes of data each), then the end.
  std::string whole;
  std::vector<size_t> headerStart;
  for (const char* name : {"a", "b", "c"}) {
    lzh::NewHeader h;
    h.name = name;
    h.method = "-lh0-";
    h.level = 1;
    h.packedSize = h.originalSize = 4;
    auto header = lzh::writeHeader(h);
    ASSERT_TRUE(header);
    headerStart.push_back(whole.size());
    whole += *header + std::string(4, name[0]);
  }
  const size_t cHeader = headerStart[2];
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> listed;
    int end;  // what FindNext gives after the last entry listed
  } cases[] = {
      {"complete", whole + '\0', {"a", "b", "c"}, lzh::kResultNoMoreEntries},
      {"complete without an end marker", whole, {"a", "b", "c"}, lzh::kResultNoMoreEntries},
      {"last data cut short", whole.substr(0, whole.size() - 2), {"a", "b", "c"}, lzh::kResultCorruptData},
      {"last header cut short", whole.substr(0, cHeader + 10), {"a", "b"}, lzh::kResultBrokenHeader},
      {"last header overwritten",
       whole.substr(0, cHeader) + std::string(40, 'x'),
       {"a", "b"},
       lzh::kResultBrokenHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string arc = dir.write("t.lzh", c.bytes);
    EXPECT_EQ(UnlhaGetFileCount(arc.c_str()), static_cast<int>(c.listed.size()));
    HARC h = UnlhaOpenArchive(nullptr, arc.c_str(), 8194);
    ASSERT_NE(h, 0u);
    std::vector<std::string> names;
    char buf[64];
    int r = UnlhaFindFirst(h, "*.*", nullptr);
    for (; r == 0; r = UnlhaFindNext(h, nullptr)) {
      ASSERT_GE(UnlhaGetFileName(h, buf, sizeof buf), 0);
      names.push_back(buf);
    }
    EXPECT_EQ(names, c.listed);
    EXPECT_EQ(r, c.end);
    EXPECT_LT(asProgramReadsIt(r), 0);
    // A pattern that matches nothing cannot say the entry is absent either.
    EXPECT_EQ(UnlhaFindFirst(h, "zzz", nullptr), c.end);
    EXPECT_EQ(UnlhaCloseArchive(h), 0);
  }
}

TEST(UnlhaEntryInfo, GivesSizesTimeAndMethodOfTheCurrentEntry) {
  struct Member {
    const char* name;
    const char* method;
    uint64_t packed, original;
    int64_t mtime;
  } members[] = {
      {"stored.txt", "-lh0-", 6, 6, 1700000000},
      {"packed.bin", "-lh5-", 3, 70000, 1234567890},
  };
  std::string bytes;
  for (const Member& m : members) {
    lzh::NewHeader h;
    h.name = m.name;
    h.method = m.method;
    h.packedSize = m.packed;
    h.originalSize = m.original;
    h.mtime = m.mtime;
    h.level = 2;
    auto header = lzh::writeHeader(h);
    ASSERT_TRUE(header);
    bytes += *header + std::string(m.packed, 'd');
  }
  TempDir dir;
  const std::string arc = dir.write("info.lzh", bytes + '\0');
  HARC h = UnlhaOpenArchive(nullptr, arc.c_str(), 8194);
  ASSERT_NE(h, 0u);
  UnlhaEntryInfo info{};
  EXPECT_EQ(UnlhaGetEntryInfo(h, &info), lzh::kResultBadHandle);  // no entry current yet
  int r = UnlhaFindFirst(h, "*.*", nullptr);
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(UnlhaGetEntryInfo(h, &info), 0);
    EXPECT_EQ(info.originalSize, m.original);
    EXPECT_EQ(info.packedSize, m.packed);
    EXPECT_EQ(info.mtime, m.mtime);
    EXPECT_STREQ(info.method, m.method);
    r = UnlhaFindNext(h, nullptr);
  }
  EXPECT_EQ(UnlhaGetEntryInfo(h, nullptr), lzh::kResultBadHandle);
  EXPECT_EQ(UnlhaCloseArchive(h), 0);
  EXPECT_EQ(UnlhaGetEntryInfo(h, &info), lzh::kResultBadHandle);
}

TEST_F(UnlhaTest, BadHandlesAndMissingArchivesFail) {
  EXPECT_EQ(UnlhaOpenArchive(nullptr, dir.file("none.lzh").c_str(), 8194), 0u);
  EXPECT_LT(asProgramReadsIt(UnlhaGetFileCount(dir.file("none.lzh").c_str())), 0);
  std::string notArchive = dir.write("junk.lzh", std::string(100, 'j'));
  EXPECT_EQ(UnlhaGetFileCount(notArchive.c_str()), lzh::kResultNotAnArchive);
  char buf[16];
  EXPECT_EQ(UnlhaFindFirst(12345, "*.*", nullptr), lzh::kResultBadHandle);
  EXPECT_EQ(UnlhaFindNext(12345, nullptr), lzh::kResultBadHandle);
  EXPECT_EQ(UnlhaGetFileName(12345, buf, sizeof buf), lzh::kResultBadHandle);
  EXPECT_EQ(UnlhaGetFileName(0, buf, sizeof buf), lzh::kResultBadHandle);
  // Open but no entry current yet.
  HARC h = UnlhaOpenArchive(nullptr, arc.c_str(), 8194);
  EXPECT_EQ(UnlhaGetFileName(h, buf, sizeof buf), lzh::kResultBadHandle);
  UnlhaCloseArchive(h);
}

TEST_F(UnlhaTest, ANameThatDoesNotFitIsAFailureNotACutName) {
  HARC h = UnlhaOpenArchive(nullptr, arc.c_str(), 8194);
  ASSERT_EQ(UnlhaFindFirst(h, "sub/c.txt", nullptr), 0);
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(UnlhaGetFileName(h, buf, 9), lzh::kResultBufferTooSmall);  // 9 bytes + NUL needed
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(UnlhaGetFileName(h, buf, 10), 9);
  EXPECT_STREQ(buf, "sub/c.txt");
  UnlhaCloseArchive(h);
}

TEST_F(UnlhaTest, HandlesAreIndependentSnapshotsAndTheArchiveIsReadAfresh) {
  HARC h1 = UnlhaOpenArchive(nullptr, arc.c_str(), 8194);
  dir.write("my files/d.txt", "dee");
  ASSERT_EQ(run({"a", arc, base, "d.txt"}).rc, 0);
  EXPECT_EQ(UnlhaGetFileCount(arc.c_str()), 4);
  HARC h2 = UnlhaOpenArchive(nullptr, arc.c_str(), 8194);
  ASSERT_NE(h1, 0u);
  ASSERT_NE(h2, 0u);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(listAll(h1).size(), 3u);
  EXPECT_EQ(listAll(h2).size(), 4u);
  // A second walk of a handle reads the archive it opened, not the one
  // renamed onto its path since.
  EXPECT_EQ(listAll(h1).size(), 3u);
  EXPECT_EQ(UnlhaCloseArchive(h1), 0);
  EXPECT_EQ(listAll(h2).size(), 4u);
  EXPECT_EQ(UnlhaCloseArchive(h2), 0);
}

TEST_F(UnlhaTest, CommandsReportIntoTheBufferCutAndNulEnded) {
  char out[2000];
  EXPECT_EQ(Unlha(nullptr, ("l " + inQuotes(arc)).c_str(), out, sizeof out), 0);
  EXPECT_NE(std::strstr(out, "sub/c.txt"), nullptr);
  EXPECT_NE(std::strstr(out, "日本語.txt"), nullptr);

  char small[8];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(Unlha(nullptr, ("l " + inQuotes(arc)).c_str(), small, sizeof small), 0);
  EXPECT_EQ(std::strlen(small), 7u);
  char none[1] = {'x'};
  EXPECT_EQ(Unlha(nullptr, ("l " + inQuotes(arc)).c_str(), none, 1), 0);
  EXPECT_EQ(none[0], '\0');
  EXPECT_EQ(Unlha(nullptr, ("l " + inQuotes(arc)).c_str(), nullptr, 0), 0);

  // A failure comes back negative, with its message.
  int rc =
      Unlha(nullptr, ("e " + inQuotes(arc) + " " + inQuotes(dir.path() + "/t/") + " nothere.txt").c_str(),
            out, sizeof out);
  EXPECT_EQ(rc, lzh::kResultEntryNotFound);
  EXPECT_LT(asProgramReadsIt(rc), 0);
  EXPECT_NE(std::strstr(out, "nothere.txt"), nullptr);
  EXPECT_EQ(Unlha(nullptr, "zz", out, sizeof out), lzh::kResultBadCommandLine);
  EXPECT_EQ(Unlha(nullptr, nullptr, out, sizeof out), lzh::kResultBadCommandLine);
}

TEST_F(UnlhaTest, TheProgramsExtractAndFreshenLinesWorkTogether) {
  // e "ARCHIVE" "TEMPDIR/" NAME, then f with the name in quotes: a quoted
  // name splits back to the same entry.
  std::string temp = dir.path() + "/work dir/";
  char out[2000];
  const std::string name = "sub/c.txt";
  ASSERT_EQ(
      Unlha(nullptr, ("e " + inQuotes(arc) + " " + inQuotes(temp) + " " + name).c_str(), out, sizeof out), 0)
      << out;
  EXPECT_EQ(testing_support::readFile(temp + name), "sea");
  dir.write("work dir/sub/c.txt", "edited sea");
  command_test::setMtime(temp + name, 1900000000);
  ASSERT_EQ(Unlha(nullptr, ("f " + inQuotes(arc) + " " + inQuotes(temp) + " \"" + name + "\"").c_str(), out,
                  sizeof out),
            0)
      << out;
  EXPECT_EQ(run({"p", arc, name}).printed, "edited sea");
}

}  // namespace
