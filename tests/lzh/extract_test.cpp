#include "archive/extract.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <random>

#include "tests/lzh/header_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using hb::Ext;
using hb::Member;
using testing_support::readFile;
using testing_support::TempDir;

// A member under a path with '/' between its parts.
Member file(std::string name, std::string data, std::vector<Ext> exts = {}) {
  std::string dir;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    dir = name.substr(0, slash);
    for (char& c : dir)
      if (c == '/') c = '\xFF';
    name = name.substr(slash + 1);
  }
  Member m = hb::stored(std::move(name), std::move(data), std::move(dir));
  for (Ext& e : exts) m.exts.push_back(std::move(e));
  return m;
}

Member folder(std::string name, uint16_t mode, uint32_t time) {
  Member m = file(name + "/", "", {{0x50, hb::u16s(040000 | mode)}});
  m.method = "-lhd-";
  m.time = time;
  return m;
}

Member link(std::string name, std::string target) {
  Member m = file(name + "|" + target, "", {{0x50, hb::u16s(0120777)}});
  m.method = "-lhd-";
  return m;
}

struct Fixture {
  TempDir tmp;
  std::string out = tmp.file("out");
  std::vector<lzh::Status> results;

  explicit Fixture(const std::vector<Member>& members, std::optional<lzh::Extractor::Restore> restore = {}) {
    std::string bytes;
    for (const Member& m : members) bytes += hb::build(m);
    fs::create_directories(out);
    auto r = lzh::ArchiveReader::open(tmp.write("a.lzh", bytes));
    EXPECT_TRUE(r) << r.error().message();
    if (!r) return;
    lzh::Extractor ex(*r, out + "/");
    if (restore) ex.setRestore(*restore);
    for (const lzh::Entry& e : r->entries()) results.push_back(ex.extract(e));
    results.push_back(ex.finish());
  }
  std::string path(const std::string& n) const { return out + "/" + n; }
  std::vector<std::string> tree() const {
    std::vector<std::string> all;
    for (auto& p : fs::recursive_directory_iterator(tmp.path()))
      all.push_back(fs::relative(p.path(), tmp.path()));
    std::sort(all.begin(), all.end());
    return all;
  }
};

TEST(Extract, FilesLandUnderTheirStoredPathsWithHeaderMetadata) {
  const uint64_t ft = 1609459200ull * 10000000ull + 1234567ull + 116444736000000000ull;
  Member timed = file("dir/sub/a.txt", "alpha", {{0x41, hb::u64s(0) + hb::u64s(ft) + hb::u64s(0)}});
  Member suid = file("bin/tool", "#!", {{0x50, hb::u16s(0106755)}});
  suid.time = 1500000000;
  Fixture f({timed, suid});
  for (const auto& s : f.results) EXPECT_TRUE(s) << s.error().message();
  EXPECT_EQ(readFile(f.path("dir/sub/a.txt")), "alpha");
  struct stat st;
  ASSERT_EQ(stat(f.path("dir/sub/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1609459200);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
  ASSERT_EQ(stat(f.path("bin/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "setuid and setgid must be dropped";
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
}

TEST(Extract, AnMsDosStampOfZeroLeavesTheTimeAsExtractionMadeIt) {
  auto oldHeader = [](int level, std::string name, uint32_t dosTime, std::string area = {}) {
    Member m;
    m.level = level;
    m.name = std::move(name);
    m.data = "old";
    m.time = dosTime;
    m.level0Area = std::move(area);
    return m;
  };
  // Level 0 with a Unix area: its time counts whatever the DOS stamp says.
  std::string unixArea =
      std::string("U\0", 2) + hb::u32s(1300000000) + hb::u16s(0100644) + hb::u16s(0) + hb::u16s(0);
  Member level2 = file("epoch.txt", "1970");
  level2.time = 0;  // a Unix time of 0 is a time
  std::tm jan2{};   // 2024-01-02 00:00:00 local, the DOS stamp below
  jan2.tm_year = 124;
  jan2.tm_mday = 2;
  jan2.tm_isdst = -1;
  const time_t dosTime = mktime(&jan2);
  const time_t before = time(nullptr);
  Fixture f({oldHeader(0, "ZERO0.TXT", 0), oldHeader(1, "ZERO1.TXT", 0),
             oldHeader(0, "UNIX.TXT", 0, unixArea), oldHeader(0, "DOS.TXT", 0x58220000), level2});
  for (const auto& s : f.results) EXPECT_TRUE(s) << s.error().message();
  struct Case {
    const char* name;
    bool now;
    time_t time;
  } cases[] = {{"ZERO0.TXT", true, 0},
               {"ZERO1.TXT", true, 0},
               {"UNIX.TXT", false, 1300000000},
               {"DOS.TXT", false, dosTime},
               {"epoch.txt", false, 0}};
  for (const Case& c : cases) {
    struct stat st;
    ASSERT_EQ(stat(f.path(c.name).c_str(), &st), 0) << c.name;
    if (c.now)
      EXPECT_GE(st.st_mtim.tv_sec, before - 1) << c.name;
    else
      EXPECT_EQ(st.st_mtim.tv_sec, c.time) << c.name;
  }
}

// A MacBinary file: the 128-byte header, then each fork padded to 128.
std::string macBinary(const std::string& name, const std::string& data, const std::string& resource,
                      uint32_t statedData) {
  std::string h(128, '\0');
  h[1] = static_cast<char>(name.size());
  h.replace(2, name.size(), name);
  h.replace(65, 8, "TEXTttxt");
  for (int i = 0; i < 4; ++i) {
    h[static_cast<size_t>(83 + i)] = static_cast<char>(statedData >> (24 - 8 * i));
    h[static_cast<size_t>(87 + i)] = static_cast<char>(resource.size() >> (24 - 8 * i));
  }
  auto pad = [](std::string s) { return s + std::string((128 - s.size() % 128) % 128, '\0'); };
  return h + pad(data) + pad(resource);
}

TEST(Extract, MacBinaryFromAMacGivesTheDataFork) {
  const std::string fork = "the data fork\n", res = "resources";
  const std::string wrapped = macBinary("memo.txt", fork, res, static_cast<uint32_t>(fork.size()));
  auto mac = [](std::string name, std::string data, uint8_t os = 'm') {
    Member m;
    m.level = 1;
    m.os = os;
    m.name = std::move(name);
    m.data = std::move(data);
    return m;
  };
  Member badCrc = mac("bad.txt", macBinary("bad.txt", fork, res, static_cast<uint32_t>(fork.size())));
  badCrc.crc = static_cast<uint16_t>(hb::crcOf(badCrc.data) ^ 1);
  Fixture f({mac("memo.txt", wrapped), mac("unix.txt", macBinary("unix.txt", fork, res, 14), 'U'),
             mac("other.txt", wrapped), mac("long.txt", macBinary("long.txt", fork, res, 4000)),
             mac("short.txt", "too short for a header"), badCrc});
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"memo.txt", fork},
      // Not from a Mac, not this file's name, a data fork longer than the
      // entry, shorter than a header: the bytes as stored.
      {"unix.txt", macBinary("unix.txt", fork, res, 14)},
      {"other.txt", wrapped},
      {"long.txt", macBinary("long.txt", fork, res, 4000)},
      {"short.txt", "too short for a header"},
  };
  for (const Case& c : cases) EXPECT_EQ(readFile(f.path(c.name)), c.expected) << c.name;
  // The CRC covers the whole stored file, header and resource fork too.
  ASSERT_FALSE(f.results[5]);
  EXPECT_EQ(f.results[5].error().code, lzh::ErrorCode::CrcMismatch);
  EXPECT_FALSE(fs::exists(f.path("bad.txt")));
}

// What a user other than root gets (root gets the stored bits).
TEST(Extract, ModesFromTheArchiveAreCutByTheUmask) {
  struct Case {
    uint16_t stored;  // 0x50 mode of a file
    mode_t mask;
    mode_t expected;
  };
  const Case cases[] = {
      {0100777, 022, 0755}, {0100777, 027, 0750}, {0106777, 077, 0700},
      {0101777, 002, 0775}, {0100600, 0, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " under " + std::to_string(c.mask));
    const mode_t saved = ::umask(c.mask);
    Member m = file("f", "x", {{0x50, hb::u16s(c.stored)}});
    Fixture f({m, folder("d", c.stored & 07777, 0)}, lzh::Extractor::Restore{});
    ::umask(saved);
    for (const auto& s : f.results) EXPECT_TRUE(s) << s.error().message();
    struct stat st;
    ASSERT_EQ(::stat(f.path("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    ASSERT_EQ(::stat(f.path("d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
}

TEST(Extract, CrcMismatchLeavesNothingAndKeepsAnExistingFile) {
  Member bad = file("keep.txt", "new content");
  bad.crc = 0x1111;
  Member badNew = file("fresh.txt", "never appears");
  badNew.crc = 0x2222;
  Fixture f({});
  std::string existing = f.tmp.write("out/keep.txt", "old content");
  std::string bytes = hb::build(bad) + hb::build(badNew);
  auto r = lzh::ArchiveReader::open(f.tmp.write("bad.lzh", bytes));
  ASSERT_TRUE(r);
  lzh::Extractor ex(*r, f.out);
  for (const auto& e : r->entries()) {
    lzh::Status s = ex.extract(e);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, lzh::ErrorCode::CrcMismatch);
    EXPECT_EQ(s.error().entry, e.name);
  }
  EXPECT_EQ(readFile(existing), "old content");
  EXPECT_FALSE(fs::exists(f.path("fresh.txt")));
  // No temporary file either.
  size_t count = 0;
  for (auto& p : fs::directory_iterator(f.out)) {
    (void)p;
    ++count;
  }
  EXPECT_EQ(count, 1u);
}

// Files are named only once their CRC matched, in folders the extraction
// made as in folders that were there; what stood there before is asked
// about, what this extraction made is replaced without a question.
TEST(Extract, FilesGetTheirNamesOnlyAfterTheirCrcAndExistingOnesFollowTheCheck) {
  Member bad = file("made/bad.txt", "never appears");
  bad.crc = 0x3333;
  Member badOld = file("replace.txt", "never appears either");
  badOld.crc = 0x4444;
  std::vector<Member> members = {file("made/a.txt", "first"), bad, badOld, file("keep.txt", "archived"),
                                 file("replace.txt", "archived"), file("made/raced.txt", "archived"),
                                 file("made/a.txt", "second")};
  Fixture f({});
  f.tmp.write("out/keep.txt", "old");
  f.tmp.write("out/replace.txt", "old");
  std::string bytes;
  for (const Member& m : members) bytes += hb::build(m);
  auto r = lzh::ArchiveReader::open(f.tmp.write("x.lzh", bytes));
  ASSERT_TRUE(r);
  lzh::Extractor ex(*r, f.out);
  std::vector<std::string> asked;
  ex.setReplaceCheck([&](const lzh::Entry& e) {
    asked.push_back(e.name);
    // Another program puts a file into the folder the extraction made,
    // under the name of an entry still to come.
    if (e.name == "keep.txt") f.tmp.write("out/made/raced.txt", "another program's");
    return e.name == "replace.txt";
  });
  std::vector<std::string> kept;
  for (const auto& e : r->entries()) {
    lzh::Status s = ex.extract(e);
    if (e.crc == 0x3333 || e.crc == 0x4444) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().code, lzh::ErrorCode::CrcMismatch);
    } else {
      ASSERT_TRUE(s) << s.error().message();
    }
    if (ex.keptLast()) kept.push_back(e.name);
  }
  ASSERT_TRUE(ex.finish());
  EXPECT_EQ(readFile(f.path("made/a.txt")), "second");
  EXPECT_EQ(readFile(f.path("keep.txt")), "old");
  EXPECT_EQ(readFile(f.path("replace.txt")), "archived");
  EXPECT_EQ(readFile(f.path("made/raced.txt")), "another program's");
  EXPECT_EQ(kept, (std::vector<std::string>{"keep.txt", "made/raced.txt"}));
  // The answer for the broken replace.txt holds for the next one of that
  // name; the second made/a.txt replaces the first without a question.
  EXPECT_EQ(asked, (std::vector<std::string>{"replace.txt", "keep.txt", "made/raced.txt"}));
  // Nothing else under any name: no broken file, no temporary one.
  EXPECT_EQ(f.tree(), (std::vector<std::string>{"a.lzh", "out", "out/keep.txt", "out/made", "out/made/a.txt",
                                                "out/made/raced.txt", "out/replace.txt", "x.lzh"}));
}

TEST(Extract, PathsFromTheRootLandInsideTheTarget) {
  Member abs = file("x", "abs");
  abs.exts.insert(abs.exts.begin(), {0x02, "\xFFtmp\xFF"});  // folder field starting with a separator
  Member level0Abs;
  level0Abs.level = 0;
  level0Abs.name = "\\tmp\\evil0";
  level0Abs.data = "abs0";
  Member level1Abs = level0Abs;
  level1Abs.level = 1;
  level1Abs.name = "\\tmp\\evil1";
  Fixture f({abs, level0Abs, level1Abs});
  for (const auto& s : f.results) EXPECT_TRUE(s) << s.error().message();
  EXPECT_EQ(f.tree(), (std::vector<std::string>{"a.lzh", "out", "out/tmp", "out/tmp/evil0", "out/tmp/evil1",
                                                "out/tmp/x"}));
}

TEST(Extract, UnsafeNamesAreRefusedAndNamedOthersStillExtract) {
  Member drive;
  drive.level = 0;
  drive.name = "C:\\evil";
  drive.data = "drive";
  Member dotdot = file("../evil1", "up");
  Member deep = file("a/../../evil2", "up2");
  Member ctrl = file("bad\x1b]2;x\x07", "esc");
  Member empty = file("", "noname");
  Fixture f({drive, dotdot, deep, ctrl, empty, file("ok.txt", "fine")});
  ASSERT_EQ(f.results.size(), 7u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(f.results[i]);
    EXPECT_EQ(f.results[i].error().code, lzh::ErrorCode::UnsafePath);
    // The message names the entry (the empty name has nothing to show).
    if (i < 4) {
      EXPECT_NE(f.results[i].error().message().find(" in "), std::string::npos)
          << f.results[i].error().message();
    }
  }
  EXPECT_TRUE(f.results[5]);
  EXPECT_EQ(f.tree(), (std::vector<std::string>{"a.lzh", "out", "out/ok.txt"}));
  EXPECT_NE(f.results[3].error().message().find("\\x1B"), std::string::npos) << "names are shown escaped";
}

TEST(Extract, SymbolicLinksOnlyInsideTheTarget) {
  Fixture f({link("inside", "dir/target"), link("sub/up", "../sibling"), link("escape", "../../outside"),
             link("absolute", "/etc"), link("etc", "../../etc"), file("etc/passwd", "not through the link")});
  ASSERT_EQ(f.results.size(), 7u);
  EXPECT_TRUE(f.results[0]);
  EXPECT_TRUE(f.results[1]);
  for (size_t i : {2u, 3u, 4u}) {
    ASSERT_FALSE(f.results[i]) << i;
    EXPECT_EQ(f.results[i].error().code, lzh::ErrorCode::UnsafePath);
  }
  EXPECT_TRUE(f.results[5]) << f.results[5].error().message();
  EXPECT_EQ(fs::read_symlink(f.path("inside")), "dir/target");
  EXPECT_EQ(fs::read_symlink(f.path("sub/up")), "../sibling");
  EXPECT_FALSE(fs::is_symlink(f.path("etc")));
  EXPECT_EQ(readFile(f.path("etc/passwd")), "not through the link");
}

TEST(Extract, NoLinkMadeEverResolvesOutsideWhateverTheChain) {
  // Seeded random chains of links between a few names, with targets made
  // of those names, "." and "..": whatever is refused, no link that was
  // made may resolve outside the target folder.
  const std::vector<std::string> names = {"a", "b", "s/a", "s/b", "s/t/a"};
  const std::vector<std::string> parts = {"a", "b", "s", "t", ".", ".."};
  std::mt19937 g(1414);
  int made = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<Member> members;
    std::string shown;
    for (int i = 0; i < 6; ++i) {
      std::string target;
      for (int k = 0, n = 1 + static_cast<int>(g() % 4); k < n; ++k) target += (k ? "/" : "") + parts[g() % parts.size()];
      const std::string& name = names[g() % names.size()];
      members.push_back(link(name, target));
      shown += name + " -> " + target + "; ";
    }
    Fixture f(members);
    for (const auto& r : f.results) made += r.ok();
    const std::string root = fs::canonical(f.out).string() + "/";
    for (const auto& p : fs::recursive_directory_iterator(f.out)) {
      if (!p.is_symlink()) continue;
      std::error_code ec;
      const std::string to = fs::weakly_canonical(p.path(), ec).string() + "/";
      EXPECT_TRUE(ec || to.compare(0, root.size(), root) == 0) << p.path() << " -> " << to << " in " << shown;
    }
  }
  EXPECT_GT(made, 300 * 6 / 4) << "most links of such chains stay inside and are made";
}

// Entries go on from the folder the previous one reached when they lie in
// it or below it; every other turn (up, sideways, a deeper folder again)
// must still land each file under its own path.
TEST(Extract, EntriesInTurnLandUnderTheirOwnFoldersWhereverThePreviousWent) {
  const std::vector<std::string> names = {"a/b/c/1", "a/b/c/2", "a/b/3",  "a/b/c/d/4", "x/5",
                                          "a/b/c/6", "a/b2/7",  "a/b/c/8", "9",         "a/b/c/d/10"};
  std::vector<Member> members;
  for (const std::string& n : names) members.push_back(file(n, "data of " + n));
  Fixture f(members);
  for (const auto& s : f.results) EXPECT_TRUE(s) << s.error().message();
  for (const std::string& n : names) EXPECT_EQ(readFile(f.path(n)), "data of " + n) << n;
  size_t files = 0;
  for (auto& p : fs::recursive_directory_iterator(f.out)) files += p.is_regular_file();
  EXPECT_EQ(files, names.size()) << "a file went to another entry's folder";
}

TEST(Extract, NeverWritesThroughALink) {
  // A link the archive made (inside, allowed) and one already in the
  // folder (pointing out): files below either are refused.
  TempDir outside;
  Fixture f({});
  fs::create_directory_symlink(outside.path(), f.path("planted"));
  std::string bytes =
      hb::build(link("made", ".")) + hb::build(file("made/x", "1")) + hb::build(file("planted/y", "2"));
  auto r = lzh::ArchiveReader::open(f.tmp.write("l.lzh", bytes));
  ASSERT_TRUE(r);
  lzh::Extractor ex(*r, f.out);
  EXPECT_TRUE(ex.extract(r->entries()[0]));
  for (size_t i : {1u, 2u}) {
    lzh::Status s = ex.extract(r->entries()[i]);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, lzh::ErrorCode::UnsafePath);
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(Extract, LinkThenFileOfTheSameNameReplacesTheLink) {
  Fixture f({link("foo.txt", "bar.txt"), file("foo.txt", "real file")});
  for (const auto& s : f.results) EXPECT_TRUE(s);
  EXPECT_FALSE(fs::is_symlink(f.path("foo.txt")));
  EXPECT_EQ(readFile(f.path("foo.txt")), "real file");
  EXPECT_FALSE(fs::exists(f.path("bar.txt")));
}

TEST(Extract, FolderTimesAndModesAreAppliedAfterTheirContents) {
  Fixture f(
      {folder("ro", 0555, 1400000000), folder("ro/inner", 0700, 1300000000), file("ro/inner/f.txt", "x")});
  for (const auto& s : f.results) EXPECT_TRUE(s) << s.error().message();
  struct stat st;
  ASSERT_EQ(stat(f.path("ro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1400000000);
  ASSERT_EQ(stat(f.path("ro/inner").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
  EXPECT_EQ(readFile(f.path("ro/inner/f.txt")), "x");
}

TEST(Extract, DamagedHeadersAreNotExtracted) {
  Member m = file("a.txt", "data");
  m.crcDelta = 1;
  Fixture f({m});
  ASSERT_FALSE(f.results[0]);
  EXPECT_EQ(f.results[0].error().code, lzh::ErrorCode::HeaderCrc);
  EXPECT_FALSE(fs::exists(f.path("a.txt")));
}

}  // namespace

namespace {

// What an extraction did: each entry's outcome in the order reported, the
// questions asked, and everything below the target folder.
struct Outcome {
  std::vector<std::string> outcomes;
  std::vector<std::string> asked;
  std::vector<std::string> disk;
};

struct Way {
  const char* name;
  bool oneByOne;  // extract() per entry, each waited for
  unsigned workers;
  lzh::Extractor::Naming naming;
  int threadsToBeHad = -1;  // the system makes this many threads at most (-1: any)
};

std::vector<std::string> diskOf(const std::string& root) {
  std::vector<std::string> all;
  for (auto& p : fs::recursive_directory_iterator(root)) {
    std::string line = p.path().lexically_relative(root).string();
    if (p.is_symlink()) {
      line += " -> " + fs::read_symlink(p.path()).string();
    } else if (p.is_directory()) {
      line += "/";
    } else {
      struct stat st;
      ::lstat(p.path().c_str(), &st);
      line += " " + std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
              readFile(p.path().string());
    }
    all.push_back(line);
  }
  std::sort(all.begin(), all.end());
  return all;
}

// Only the lines that differ, shortened: a whole tree is too much to read.
void expectSameLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  EXPECT_EQ(got.size(), want.size());
  std::vector<std::string> a = got, b = want, onlyGot, onlyWant;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyGot));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyWant));
  for (const std::string& l : onlyGot) ADD_FAILURE() << "not expected: " << l.substr(0, 120);
  for (const std::string& l : onlyWant) ADD_FAILURE() << "missing: " << l.substr(0, 120);
  if (onlyGot.empty() && onlyWant.empty()) {
    EXPECT_EQ(got, want) << "the same lines in another order";
  }
}

Outcome extractWith(const Way& way, const std::vector<Member>& members) {
  TempDir tmp;
  std::string bytes;
  for (const Member& m : members) bytes += hb::build(m);
  const std::string out = tmp.file("out");
  fs::create_directories(out);
  // Files there before: one the check keeps, one it replaces.
  // Their own fixed time, so that runs compare.
  for (const char* name : {"out/keep.txt", "out/old.txt"}) {
    const struct timespec t[2] = {{1200000000, 0}, {1200000000, 0}};
    ::utimensat(AT_FDCWD, tmp.write(name, "there before").c_str(), t, 0);
  }
  Outcome run;
  auto r = lzh::ArchiveReader::open(tmp.write("a.lzh", bytes));
  EXPECT_TRUE(r);
  if (!r) return run;
  lzh::ring_testing::limitThreads(way.threadsToBeHad);
  struct Unlimit {
    ~Unlimit() { lzh::ring_testing::limitThreads(-1); }
  } unlimit;
  lzh::Extractor ex(*r, out);
  ex.setNaming(way.naming);
  ex.setWorkers(way.workers);
  ex.setReplaceCheck([&](const lzh::Entry& e) {
    run.asked.push_back(e.name);
    return e.name != "keep.txt";
  });
  auto note = [&](const lzh::Entry& e, const lzh::Status& s, bool kept) {
    // The message without the archive's path, which differs per run.
    run.outcomes.push_back(e.name + (s ? (kept ? ": kept" : ": ok")
                                       : ": " + std::to_string(static_cast<int>(s.error().code)) + " " +
                                             s.error().entry + " " + s.error().detail));
  };
  ex.setDone(note);
  for (const lzh::Entry& e : r->entries()) {
    if (way.oneByOne) {
      lzh::Status s = ex.extract(e);
      note(e, s, ex.keptLast());
    } else {
      ex.add(e);
    }
  }
  ex.wait();
  lzh::Status s = ex.finish();
  EXPECT_TRUE(s) << s.error().message();
  run.disk = diskOf(out);
  return run;
}

// Files are decoded on other threads while folders, questions, names,
// links and outcomes go entry after entry: every way of running and of
// naming files must give what extracting one entry at a time gives, also
// where an entry depends on what an earlier one left.
TEST(Extract, EveryWayGivesWhatOneEntryAtATimeGives) {
  std::vector<Member> members;
  for (int i = 0; i < 300; ++i) {
    // Built in steps: GCC 12 sees a false overlap in "d" + to_string(..).
    std::string dir = "d";
    dir += std::to_string(i / 40);
    dir += '/';
    std::string data = "data of ";
    data += std::to_string(i);
    data.append(static_cast<size_t>(i % 7 * 300), 'x');
    Member m = file(dir + "f" + std::to_string(i), data);
    switch (i) {
      case 7:
      case 150:
        m = file(dir + "bad" + std::to_string(i), "never seen");
        m.crc = 0x1234;
        break;
      case 10:  // a second entry of an earlier name
        m = file("d0/f3", "second f3");
        break;
      case 20:  // a file, then a path through it
        m = file("d0/plain", "a file");
        break;
      case 21:
        m = file("d0/plain/inner", "refused");
        break;
      case 40:  // a link, then a path through it
        m = link("lnk", "d0");
        break;
      case 41:
        m = file("lnk/through", "refused");
        break;
      case 60:
        m = file("keep.txt", "from the archive");
        break;
      case 61:
        m = file("old.txt", "from the archive");
        break;
      case 80:
        m = folder("d2/sub", 0750, 1400000000);
        break;
      case 81:
        m = file("d2/sub/in", "inside");
        break;
      case 100:  // a link, later a file of its name
        m = link("d2/f120", "../d0/f1");
        break;
      case 120:
        m = file("d2/f120", "a file after all");
        break;
      case 131:  // a link over the file just before it
        m = link("d3/f130", "f125");
        break;
      case 200:
        m = file("late", "first late");
        break;
      case 230:
        m = file("late", "second late");
        break;
      case 250:
        m = file("../evil", "refused");
        break;
      case 251: {
        m = file("d6/badheader", "refused");
        m.crcDelta = 1;
        break;
      }
      case 270:  // a folder where a file was
        m = file("d6/f260/x", "refused");
        break;
      default:
        break;
    }
    // Every file with a time of its own: one the extraction gives would
    // differ between runs.
    if (m.time == 0) m.time = 1500000000 + static_cast<uint32_t>(i);
    members.push_back(m);
  }
  const Way reference{"one at a time", true, 0, lzh::Extractor::Naming::Best};
  const Outcome expected = extractWith(reference, members);
  // The reference itself: the first broken entry is reported first,
  // nothing of a broken one is visible, the checks came in order.
  ASSERT_EQ(expected.outcomes.size(), members.size());
  const auto firstBad = std::find_if(expected.outcomes.begin(), expected.outcomes.end(), [](const std::string& o) {
    return o.find(": ok") == std::string::npos && o.find(": kept") == std::string::npos;
  });
  ASSERT_NE(firstBad, expected.outcomes.end());
  EXPECT_EQ(firstBad->substr(0, 8), "d0/bad7:");
  EXPECT_EQ(expected.asked, (std::vector<std::string>{"keep.txt", "old.txt"}));
  for (const std::string& line : expected.disk) {
    EXPECT_EQ(line.find("bad"), std::string::npos) << line;
    EXPECT_EQ(line.find(".lzh-tmp"), std::string::npos) << line;
    EXPECT_EQ(line.find("refused"), std::string::npos) << line;
  }
  EXPECT_NE(std::find(expected.disk.begin(), expected.disk.end(), "d0/f3 420 1500000010 second f3"),
            expected.disk.end());
  EXPECT_NE(std::find(expected.disk.begin(), expected.disk.end(), "lnk -> d0"), expected.disk.end());
  EXPECT_NE(std::find(expected.disk.begin(), expected.disk.end(), "d3/f130 -> f125"), expected.disk.end());

  using N = lzh::Extractor::Naming;
  const Way ways[] = {
      {"one worker", false, 1, N::Best},
      {"two workers", false, 2, N::Best},
      {"two workers asked for, none to be had", false, 2, N::Best, 0},
      {"two workers asked for, one to be had", false, 2, N::Best, 1},
      {"through /proc", false, 1, N::ThroughProc},
      {"no /proc", false, 2, N::ProcMissing},
      {"no unnamed files", false, 1, N::TemporaryName},
      {"no /proc, one at a time", true, 1, N::ProcMissing},
      {"no unnamed files, one at a time", true, 0, N::TemporaryName},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const Outcome run = extractWith(way, members);
    expectSameLines(run.outcomes, expected.outcomes);
    EXPECT_EQ(run.asked, expected.asked);
    expectSameLines(run.disk, expected.disk);
  }
}

}  // namespace
