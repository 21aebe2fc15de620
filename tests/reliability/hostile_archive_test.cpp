// Hostile archives through the public paths: the `lzh` tool (under a time
// and memory bound, so that a hang or an allocation by a declared size
// fails the test) and the Unlha interface. Each hazard has its rule in
// docs/reliability.md.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>

#include "format/name_codec.h"
#include "io/memory_stream.h"
#include "lzh/archive_reader.h"
#include "lzh/unlha.h"
#include "tests/lzh/command_test_support.h"
#include "tests/lzh/header_builder.h"
#include "tests/reliability/sanitizer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using hb::Ext;
using hb::Member;
using testing_support::readFile;
using testing_support::runShell;
using testing_support::TempDir;

Member file(const std::string& name, const std::string& data, std::vector<Ext> dirs = {}) {
  Member m;
  m.data = data;
  m.exts = std::move(dirs);
  m.exts.push_back({0x01, name});
  return m;
}

Member level0(const std::string& name, const std::string& data) {
  Member m;
  m.level = 0;
  m.name = name;
  m.data = data;
  return m;
}

// A symbolic link as Unix writers store it: "name|target", split at the
// last "/" into the folder field and the name field.
Member link(const std::string& name, const std::string& target) {
  std::string whole = name + "|" + target;
  const size_t slash = whole.rfind('/');
  std::string folder = whole.substr(0, slash + 1);
  for (char& c : folder)
    if (c == '/') c = '\xFF';
  Member m = file(whole.substr(slash + 1), "", {{0x02, folder}, {0x50, hb::u16s(0120777)}});
  m.method = "-lhd-";
  return m;
}

struct Tool {
  int status;
  std::string out;
};

// Runs the tool in dir with at most 20 s and 512 MiB of address space.
Tool tool(const TempDir& dir, const std::string& args) {
  Tool t;
  t.status = runShell("cd '" + dir.path() + "' && " + (kSanitized ? "" : "ulimit -v 524288 && ") +
                          "timeout 20 " + LZH_TOOL_PATH + " " + args + " 2>&1",
                      &t.out);
  return t;
}

// Every path below dir, relative to it, sorted.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> all;
  for (const auto& p : fs::recursive_directory_iterator(dir)) all.push_back(fs::relative(p.path(), dir));
  std::sort(all.begin(), all.end());
  return all;
}

TEST(HostileArchives, UnsafeNamesAreRefusedByTheToolAndNothingLandsOutside) {
  TempDir dir;
  std::string bytes;
  for (const Member& m : {level0("..\\up.txt", "1"), level0("\\abs.txt", "2"), level0("C:\\drive.txt", "3"),
                          level0("C:drive2.txt", "4"), file("ctl\x1b]2;x\x07.txt", "5"),
                          file("x.txt", "6", {{0x02, hb::dirField({"..", ".."})}}), link("out", "../../x"),
                          link("abs", "/etc/passwd"), file("ok.txt", "fine")})
    bytes += hb::build(m);
  dir.write("work/h.lzh", bytes + std::string(1, '\0'));
  Tool t = tool(dir, "x work/h.lzh work/out/");
  EXPECT_EQ(t.status, 13) << t.out;
  EXPECT_NE(t.out.find("\\x1B]2;x\\x07"), std::string::npos) << "control characters are shown escaped";
  EXPECT_EQ(t.out.find('\x1b'), std::string::npos);
  // A path from the root lands inside the target; the others stay out.
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"work", "work/h.lzh", "work/out", "work/out/abs.txt",
                                                        "work/out/ok.txt"}));
  // The listing shows them all, escaped, and `t` finds the data sound.
  Tool list = tool(dir, "l work/h.lzh");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("9 file(s)"), std::string::npos) << list.out;
  EXPECT_EQ(tool(dir, "t work/h.lzh").status, 0);

  // The Unlha interface gives the same refusal and the message.
  char buf[4096];
  const std::string line = "e " + dir.file("work/h.lzh") + " " + dir.file("work/u/");
  EXPECT_EQ(Unlha(nullptr, line.c_str(), buf, sizeof buf), lzh::kResultUnsafePath);
  EXPECT_NE(std::string(buf).find("ok.txt"), std::string::npos) << buf;
  EXPECT_NE(std::string(buf).find("unsafe"), std::string::npos) << buf;
  EXPECT_EQ(tree(dir.file("work/u")), (std::vector<std::string>{"abs.txt", "ok.txt"}));
}

// A symbolic link at header level 0 (Unix extension area), 1 or 2.
Member linkAt(int level, const std::string& name, const std::string& target) {
  if (level == 2) return link(name, target);
  const std::string whole = name + "|" + target;
  Member m;
  m.level = level;
  m.method = "-lhd-";
  if (level == 0) {
    m.name = whole;
    m.level0Area = std::string("U\0", 2) + hb::u32s(0) + hb::u16s(0120777) + hb::u16s(0) + hb::u16s(0);
    return m;
  }
  const size_t slash = whole.rfind('/');
  std::string folder = whole.substr(0, slash + 1);
  for (char& c : folder)
    if (c == '/') c = '\xFF';
  m.name = whole.substr(slash + 1);
  m.exts = {{0x02, folder}, {0x50, hb::u16s(0120777)}};
  return m;
}

// Where each symbolic link below dir leads, when it leads outside dir.
std::vector<std::string> linksLeadingOutside(const std::string& dir) {
  std::vector<std::string> out;
  const std::string root = fs::canonical(dir).string() + "/";
  for (const auto& p : fs::recursive_directory_iterator(dir)) {
    if (!p.is_symlink()) continue;
    std::error_code ec;
    const std::string to = fs::weakly_canonical(p.path(), ec).string() + "/";
    if (!ec && to.compare(0, root.size(), root) != 0) out.push_back(p.path().string() + " -> " + to);
  }
  return out;
}

TEST(HostileArchives, ChainedLinksThatResolveOutsideAreRefusedAtEveryLevel) {
  // Each archive's links are inside on paper; on disk, through the links
  // made before (or after) them, the refused one leads out.
  struct Link {
    std::string name, target;
  };
  struct Case {
    const char* what;
    std::vector<Link> links;
    std::string refused;
  };
  const std::vector<Case> cases = {
      {"climbing through a link to its own folder",
       {{"b", "."}, {"passwd.txt", "b/b/b/b/b/b/b/b/../../../../../../../../etc/passwd"}},
       "passwd.txt"},
      {"a parent through a link to its own folder", {{"b", "."}, {"a", "b/.."}}, "a"},
      {"a parent through a link to the parent", {{"s/up", ".."}, {"top", "s/up/.."}}, "top"},
      // A ".." after a name is refused as such, before any later link
      // could redirect it.
      {"a later link redirecting an earlier one", {{"x", "b/.."}, {"b", "."}}, "x"},
      {"a link replaced by one that redirects an earlier link",
       {{"b", "s/t"}, {"x", "b/.."}, {"b", "."}},
       "x"},
      {"links leading round in a loop", {{"l1", "l2/x"}, {"l2", "l1/y"}}, "l2"},
  };
  for (int level : {0, 1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", level " + std::to_string(level));
      TempDir dir;
      std::string bytes = hb::build(file("keep", "k", {{0x02, hb::dirField({"s", "t"})}}));
      for (const Link& l : c.links) bytes += hb::build(linkAt(level, l.name, l.target));
      bytes += hb::build(file("ok.txt", "fine"));
      dir.write("h.lzh", bytes + std::string(1, '\0'));
      Tool t = tool(dir, "x h.lzh out/");
      EXPECT_EQ(t.status, 13) << t.out;
      EXPECT_NE(t.out.find("unsafe path in " + c.refused + " ("), std::string::npos) << t.out;
      EXPECT_EQ(readFile(dir.file("out/ok.txt")), "fine");
      EXPECT_EQ(linksLeadingOutside(dir.file("out")), std::vector<std::string>{});
    }
  }
  // Chains that stay inside are made as stored.
  TempDir dir;
  dir.write("in.lzh",
            hb::build(linkAt(1, "b", ".")) + hb::build(linkAt(0, "c", "b/b/s/t")) +
                hb::build(linkAt(2, "s/up", "..")) + hb::build(linkAt(2, "s/t/back", "../up/c/keep")) +
                hb::build(file("keep", "k", {{0x02, hb::dirField({"s", "t"})}})) + std::string(1, '\0'));
  Tool t = tool(dir, "x in.lzh out/");
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(fs::read_symlink(dir.file("out/c")), "b/b/s/t");
  EXPECT_EQ(readFile(dir.file("out/s/t/back")), "k");
  EXPECT_EQ(linksLeadingOutside(dir.file("out")), std::vector<std::string>{});
}

// A member of a generated archive, and how it reads in a failure message.
struct Made {
  Member member;
  std::string shown;
};

Made madeFile(const std::string& path, const std::string& data) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {file(path, data), path};
  std::vector<std::string> folders;
  for (size_t at = 0; at < slash;) {
    const size_t end = std::min(path.find('/', at), slash);
    folders.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return {file(path.substr(slash + 1), data, {{0x02, hb::dirField(folders)}}), path};
}

// Extracts each archive (given as its members) in turn into out/, with or
// without -f; after each, no link below out/ may lead outside it.
void extractInTurn(const TempDir& dir, const std::vector<std::vector<Made>>& archives,
                   const std::vector<bool>& replace) {
  std::string story;
  for (size_t i = 0; i < archives.size(); ++i) {
    std::string bytes;
    story += "\nrun " + std::to_string(i + 1) + (replace[i] ? " (-f):" : ":");
    for (const Made& m : archives[i]) {
      bytes += hb::build(m.member);
      story += " " + m.shown;
    }
    const std::string arc = dir.write("arc" + std::to_string(i) + ".lzh", bytes + std::string(1, '\0'));
    std::vector<std::string> args = {"x"};
    if (replace[i]) args.push_back("-f");
    args.insert(args.end(), {arc, dir.file("out") + "/"});
    const command_test::Run r = command_test::run(args);
    ASSERT_EQ(linksLeadingOutside(dir.file("out")), std::vector<std::string>{}) << story << "\n" << r.errors;
  }
}

// Each archive alone is harmless; together, in any order, over any number
// of runs, they must be too.
TEST(HostileArchives, NoSequenceOfExtractionsLeavesALinkLeadingOutside) {
  {
    SCOPED_TRACE("a link through a name that a later run makes a link");
    TempDir dir;
    dir.write("secret/id", "outside");
    dir.write("out/d1/keep", "");
    const Made a{linkAt(2, "a", "d1/e/../secret/id"), "a -> d1/e/../secret/id"};
    const Made e{linkAt(2, "d1/e", ".."), "d1/e -> .."};
    extractInTurn(dir, {{a}, {e}}, {false, false});
    EXPECT_FALSE(fs::is_symlink(dir.file("out/a")));
    // The same archive twice without -f, the refused link first.
    TempDir again;
    again.write("secret/id", "outside");
    extractInTurn(again, {{a, e}, {a, e}}, {false, false});
    extractInTurn(again, {{e, a}, {e, a}}, {false, true});
  }
  // Links at a few names (some in a folder), each a road that the others
  // may change: targets of names and climbs in any mix. Files and folders
  // take other names, so that a link's place stays free for a link.
  const std::vector<std::string> linkNames = {"a", "b", "c", "s/x", "s/y"};
  const std::vector<std::string> pieces = {"a", "b", "c", "s", "s/x", "s/y", "f"};
  auto target = [&pieces](std::mt19937& g) {
    std::string t;
    for (unsigned k = 1 + g() % 3; k > 0; --k) {
      const unsigned pick = g() % 10;
      t += (t.empty() ? "" : "/") + (pick < 4 ? std::string("..") : pick < 5 ? std::string(".") : pieces[g() % pieces.size()]);
    }
    return t;
  };
  for (unsigned seed = 0; seed < 1000; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 g(seed);
    TempDir dir;
    dir.write("secret/id", "outside");
    fs::create_directories(dir.file("out"));
    std::vector<std::vector<Made>> archives(2 + g() % 3);
    std::vector<bool> replace;
    for (auto& members : archives) {
      replace.push_back(g() % 2 == 0);
      for (unsigned n = 1 + g() % 5; n > 0; --n) {
        switch (g() % 6) {
          case 0:
            members.push_back(madeFile(g() % 2 ? "f" : "s/f", "inside"));
            break;
          case 1:
            members.push_back(madeFile("s/", ""));
            members.back().member.method = "-lhd-";
            break;
          default: {
            const std::string name = linkNames[g() % linkNames.size()], to = target(g);
            members.push_back({linkAt(static_cast<int>(g() % 3), name, to), name + " -> " + to});
          }
        }
      }
    }
    extractInTurn(dir, archives, replace);
    if (HasFatalFailure()) return;
    EXPECT_EQ(readFile(dir.file("secret/id")), "outside");
  }
}

// `f ARCHIVE BASE/` reads each entry's file at BASE + its name: a link left
// below BASE (by an older extraction, by anyone) must not bring a file
// from outside into the archive.
TEST(HostileArchives, FreshenReadsNothingThroughALinkLeadingOutside) {
  TempDir dir;
  const std::string base = dir.file("base") + "/";
  dir.write("secret/id", "outside");
  for (const char* name : {"a", "d1/e/secret/id", "in/b", "c"}) command_test::setMtime(dir.write(std::string("src/") + name, "old"), 1700000000);
  const std::string arc = dir.file("x.lzh");
  ASSERT_EQ(command_test::run({"a", "-r", arc, dir.file("src") + "/", "a", "d1", "in", "c"}).rc, 0);
  fs::create_directories(dir.file("base/d1"));
  fs::create_directories(dir.file("base/in"));
  fs::create_symlink("../secret/id", dir.file("base/a"));      // out, at once
  fs::create_symlink("../..", dir.file("base/d1/e"));          // out, on the way
  fs::create_symlink("../c", dir.file("base/in/b"));           // inside: followed
  command_test::setMtime(dir.write("base/c", "new inside"), 1700000100);
  command_test::setMtime(dir.file("secret/id"), 1700000100);

  command_test::Run r = command_test::run({"f", arc, base});
  EXPECT_EQ(r.rc, 0) << r.errors;
  EXPECT_NE(r.messages.find("skipped a ("), std::string::npos) << r.messages;
  EXPECT_NE(r.messages.find("skipped d1/e/secret/id ("), std::string::npos) << r.messages;
  std::map<std::string, std::string> stored;
  auto reader = lzh::ArchiveReader::open(arc);
  ASSERT_TRUE(reader);
  for (const lzh::Entry& e : reader->entries()) {
    lzh::MemoryOutStream<std::string> out;
    if (!e.isDirectory && reader->extractTo(e, out)) stored[e.name] = out.bytes;
  }
  EXPECT_EQ(stored, (std::map<std::string, std::string>{
                        {"a", "old"}, {"c", "new inside"}, {"d1/e/secret/id", "old"}, {"in/b", "new inside"}}));
  // Named, the entry is refused.
  r = command_test::run({"f", arc, base, "a"});
  EXPECT_EQ(r.rc, lzh::kResultUnsafePath) << r.errors;
  EXPECT_NE(r.errors.find("through a symbolic link; not read"), std::string::npos) << r.errors;
}

TEST(HostileArchives, AFifoOrDeviceAsTheArchiveIsRefusedWithoutWaiting) {
  // Opening a FIFO for reading waits for a writer; nothing here ever
  // writes to it, so any command that opens it plainly never returns.
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("x.lzh").c_str(), 0600), 0);
  dir.write("a.txt", "a");
  for (const char* args : {"l x.lzh", "v x.lzh", "t x.lzh", "x x.lzh out/", "p x.lzh", "a x.lzh a.txt",
                           "f x.lzh a.txt", "d x.lzh a.txt", "l /dev/zero"}) {
    SCOPED_TRACE(args);
    Tool t = tool(dir, args);
    EXPECT_EQ(t.status, 3) << t.out;
    EXPECT_NE(t.out.find("not a regular file (a FIFO or a device)"), std::string::npos) << t.out;
  }
  // The Unlha functions, in a child process, so that a call that blocks
  // ends the child rather than the test.
  const std::string fifo = dir.file("x.lzh");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    char buf[1024];
    const std::string line = "l " + fifo;
    int bad = 0;
    if (UnlhaGetFileCount(fifo.c_str()) != lzh::kResultNotAnArchive) bad |= 1;
    if (UnlhaOpenArchive(nullptr, fifo.c_str(), 0) != 0) bad |= 2;
    if (Unlha(nullptr, line.c_str(), buf, sizeof buf) != lzh::kResultNotAnArchive) bad |= 4;
    ::_exit(bad);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "a Unlha function blocked on the FIFO";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostileArchives, InvalidShiftJisDecodesToEscapesAndStaysRawInRewrites) {
  // 0x81 0x20 and a lone 0xA0 are no CP932 characters, and not UTF-8.
  TempDir dir;
  const std::string bytes = hb::build(level0("bad\x81 one.txt", "A")) +
                            hb::build(level0("bad\xA0two.txt", "B")) + hb::build(level0("keep.txt", "C")) +
                            std::string(1, '\0');
  dir.write("h.lzh", bytes);
  Tool t = tool(dir, "x h.lzh out/");
  EXPECT_EQ(t.status, 0) << t.out;
  for (const std::string& name : tree(dir.file("out"))) EXPECT_TRUE(lzh::isValidUtf8(name)) << name;
  EXPECT_EQ(tree(dir.file("out")).size(), 3u);
  EXPECT_TRUE(fs::exists(dir.file("out/bad%81 one.txt")));
  EXPECT_TRUE(fs::exists(dir.file("out/bad%A0two.txt")));
  // A rewrite copies such entries byte for byte.
  EXPECT_EQ(tool(dir, "d h.lzh keep.txt").status, 0);
  const std::string kept = readFile(dir.file("h.lzh"));
  const size_t firstTwo =
      hb::build(level0("bad\x81 one.txt", "A")).size() + hb::build(level0("bad\xA0two.txt", "B")).size();
  EXPECT_EQ(kept.substr(0, firstTwo), bytes.substr(0, firstTwo));
}

TEST(HostileArchives, OverlongNamesFailCleanlyAndDeepFoldersWork) {
  TempDir dir;
  const std::string longName(300, 'n');
  const std::string deep = [] {
    std::vector<std::string> parts(1200, "d");
    return hb::dirField(parts);
  }();
  dir.write("h.lzh", hb::build(file(longName, "x")) + hb::build(file("deep.txt", "y", {{0x02, deep}})) +
                         hb::build(file("ok.txt", "z")) + std::string(1, '\0'));
  Tool t = tool(dir, "x h.lzh out/");
  EXPECT_NE(t.status, 0);
  EXPECT_NE(t.out.find(longName.substr(0, 40)), std::string::npos) << "the message names the entry";
  EXPECT_EQ(readFile(dir.file("out/ok.txt")), "z");
  // Folders are walked one at a time, so depth alone is no limit.
  std::string deepPath = dir.file("out");
  for (int i = 0; i < 1200; ++i) deepPath += "/d";
  EXPECT_EQ(readFile(deepPath + "/deep.txt"), "y");
  for (const auto& p : fs::recursive_directory_iterator(dir.file("out")))
    EXPECT_EQ(p.path().filename().string().rfind(".lzh-", 0), std::string::npos) << "temporary file left";
}

TEST(HostileArchives, NamesDifferingInCaseOrNormalisationStayApart) {
  TempDir dir;
  const std::string nfc = "caf\xC3\xA9.txt", nfd = "cafe\xCC\x81.txt";
  std::string bytes;
  for (const Member& m : {file("Memo.txt", "upper"), file("memo.txt", "lower"), file(nfc, "composed"),
                          file(nfd, "decomposed")}) {
    Member u = m;
    u.exts.push_back({0x46, hb::u32s(65001)});
    bytes += hb::build(u);
  }
  dir.write("h.lzh", bytes + std::string(1, '\0'));
  ASSERT_EQ(tool(dir, "x h.lzh out/").status, 0);
  EXPECT_EQ(readFile(dir.file("out/Memo.txt")), "upper");
  EXPECT_EQ(readFile(dir.file("out/memo.txt")), "lower");
  EXPECT_EQ(readFile(dir.file("out/" + nfc)), "composed");
  EXPECT_EQ(readFile(dir.file("out/" + nfd)), "decomposed");
  // d and p select by the exact bytes of the name.
  Tool p = tool(dir, "p h.lzh '" + nfd + "'");
  EXPECT_EQ(p.out, "decomposed");
  ASSERT_EQ(tool(dir, "d h.lzh memo.txt '" + nfc + "'").status, 0);
  Tool l = tool(dir, "l h.lzh");
  EXPECT_NE(l.out.find("Memo.txt"), std::string::npos);
  EXPECT_EQ(l.out.find("memo.txt"), std::string::npos);
  EXPECT_NE(l.out.find(nfd), std::string::npos);
  EXPECT_EQ(l.out.find(nfc), std::string::npos);
}

TEST(HostileArchives, LoopingChainsAndHugeDeclaredSizesEndQuicklyWithoutBigAllocations) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string first = hb::build(file("first.txt", "first"));
  // A 64-bit packed size (0x42) that wraps the next header's offset back to
  // the start of the file, and to this header itself.
  auto wrapping = [&](uint64_t back) {
    Member m = file("loop.txt", "", {{0x42, hb::u64s(0) + hb::u64s(4)}});
    const uint64_t dataOffset = first.size() + hb::build(m).size();
    m.exts[0].data = hb::u64s(back - dataOffset) + hb::u64s(4);
    return first + hb::build(m) + "data";
  };
  Member huge = file("huge.txt", "tiny");
  huge.packedSize = 0xFFFFFFF0u;
  Member bigOriginal = file("big.bin", std::string("\x00\x00\x00\x00\x00\x00\x00", 7));
  bigOriginal.method = "-lh5-";
  bigOriginal.originalSize = 0xFFFFFFFFu;
  Member bigStored = file("big0.bin", "tiny");
  bigStored.originalSize = 0xFFFFFFFFu;
  Member wide = file("wide.bin", "tiny", {{0x42, hb::u64s(1ull << 62) + hb::u64s(1ull << 63)}});
  const std::vector<Case> cases = {
      {"next header at offset 0", wrapping(0)},
      {"next header is this header", wrapping(first.size())},
      {"packed size beyond the file", first + hb::build(huge)},
      {"-lh5- claiming 4 GiB from 7 bytes", first + hb::build(bigOriginal)},
      {"stored entry claiming 4 GiB", first + hb::build(bigStored)},
      {"64-bit sizes", first + hb::build(wide)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("h.lzh", c.bytes);
    for (const char* cmd : {"l h.lzh", "t h.lzh", "x h.lzh out/", "p h.lzh"}) {
      Tool t = tool(dir, cmd);
      if (cmd[0] != 'l') {
        EXPECT_NE(t.status, 0) << cmd;
      }
      EXPECT_NE(t.status, 124) << cmd << ": timed out";
      EXPECT_LT(t.status, 126) << cmd << ": killed by a signal\n" << t.out;
    }
    // The sound first entry still extracts; nothing else is left.
    EXPECT_EQ(readFile(dir.file("out/first.txt")), "first");
    EXPECT_EQ(tree(dir.file("out")), std::vector<std::string>{"first.txt"});
    EXPECT_GE(UnlhaGetFileCount(dir.file("h.lzh").c_str()), 1);
  }
}

}  // namespace
