// What extraction gives back of owners and modes (tar's rules: exact for
// root, under the umask for anyone else), what it leaves of folders that
// were already there, and entries that cannot come out as they say.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lzh/result_codes.h"
#include "tests/lzh/command_test_support.h"
#include "tests/lzh/header_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using command_test::run;
using hb::Ext;
using hb::Member;
using testing_support::readFile;
using testing_support::runShell;
using testing_support::shq;
using testing_support::TempDir;

constexpr uint32_t kTime = 1600000000;

Member entry(const std::vector<std::string>& folders, std::string name, std::string data, uint16_t mode,
             std::vector<Ext> more = {}) {
  std::string dir = hb::dirField(folders);
  if (!dir.empty()) dir.pop_back();  // stored() ends it
  Member m = hb::stored(std::move(name), std::move(data), dir);
  m.time = kTime;
  m.exts.push_back({0x50, hb::u16s(mode)});
  for (Ext& e : more) m.exts.push_back(std::move(e));
  return m;
}

Member folder(const std::vector<std::string>& parts, uint16_t mode) {
  Member m = entry(parts, "", "", 040000 | mode);
  m.method = "-lhd-";
  return m;
}

// Group first, then user, as 0x51 holds them.
Ext owner(uint16_t uid, uint16_t gid) { return {0x51, hb::u16s(gid) + hb::u16s(uid)}; }

std::string archiveOf(TempDir& dir, const std::vector<Member>& members) {
  std::string bytes;
  for (const Member& m : members) bytes += hb::build(m);
  return dir.write("a.lzh", bytes + std::string(1, '\0'));
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The archive every user extracts: a file of another owner, a setuid
// program, a 0766 folder and a read-only folder with a file inside.
std::vector<Member> ownedTree() {
  return {
      folder({"d"}, 0766),
      entry({"d"}, "f.txt", "f", 0100766, {owner(1001, 1002)}),
      entry({"d"}, "tool", "t", 0104755, {owner(1001, 1002)}),
      // A name that exists here wins over the id; one that does not, not.
      entry({"d"}, "named.txt", "n", 0100644, {owner(1001, 1002), {0x53, "root"}, {0x52, "root"}}),
      entry({"d"}, "unknown.txt", "u", 0100644, {owner(1003, 1004), {0x53, "no-such-user-here"}}),
      folder({"d", "ro"}, 0555),
      entry({"d", "ro"}, "inside.txt", "i", 0100444),
  };
}

TEST(RestoredAttributes, RootGetsTheStoredOwnersAndModes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  const std::string arc = archiveOf(dir, ownedTree());
  const mode_t saved = ::umask(022);
  auto r = run({"x", arc, dir.file("out/")});
  auto special = run({"x", "-S", arc, dir.file("special/")});
  ::umask(saved);
  ASSERT_EQ(r.rc, 0) << r.errors;
  ASSERT_EQ(special.rc, 0) << special.errors;
  const struct {
    const char* path;
    mode_t mode;
    uid_t uid;
    gid_t gid;
  } want[] = {
      {"d", 0766, 0, 0},           {"d/f.txt", 0766, 1001, 1002},     {"d/tool", 0755, 1001, 1002},
      {"d/named.txt", 0644, 0, 0}, {"d/unknown.txt", 0644, 1003, 1004}, {"d/ro", 0555, 0, 0},
      {"d/ro/inside.txt", 0444, 0, 0},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.path);
    const struct stat st = statOf(dir.file(std::string("out/") + w.path));
    EXPECT_EQ(st.st_mode & 07777, w.mode);
    EXPECT_EQ(st.st_uid, w.uid);
    EXPECT_EQ(st.st_gid, w.gid);
  }
  // setuid only when asked for.
  EXPECT_EQ(statOf(dir.file("special/d/tool")).st_mode & 07777, 04755u);
  EXPECT_EQ(statOf(dir.file("special/d/tool")).st_uid, 1001u);
}

TEST(RestoredAttributes, AnotherUserGetsTheModesUnderTheUmask) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string arc = archiveOf(dir, ownedTree());
  ASSERT_EQ(::chmod(arc.c_str(), 0644), 0);
  std::string out;
  const std::string command = "umask 022 && " + shq(LZH_TOOL_PATH) + " x -S " + shq(arc) + " " + shq(dir.file("out/"));
  ASSERT_EQ(runShell("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + shq(command) + " 2>&1", &out), 0)
      << out;
  const struct {
    const char* path;
    mode_t mode;
  } want[] = {{"d", 0744}, {"d/f.txt", 0744}, {"d/tool", 04755}, {"d/ro", 0555}, {"d/ro/inside.txt", 0444}};
  for (const auto& w : want) {
    SCOPED_TRACE(w.path);
    const struct stat st = statOf(dir.file(std::string("out/") + w.path));
    EXPECT_EQ(st.st_mode & 07777, w.mode);
    EXPECT_EQ(st.st_uid, 65534u);
  }
}

// An existing folder keeps its mode and times; -f takes the entry's times
// and a mode no looser than the folder's own or the entry's. New folders
// are made from their entries.
TEST(RestoredAttributes, FoldersThatWereThereAreNotLoosened) {
  TempDir dir;
  const std::string arc = archiveOf(dir, {folder({".ssh"}, 0777), entry({".ssh"}, "new.txt", "n", 0100600),
                                          folder({"open"}, 0750), folder({"fresh"}, 0750)});
  // ("open" gets no file: its time is what the extraction set, or not.)
  const std::string home = dir.file("home/");
  fs::create_directories(home + ".ssh");
  fs::create_directories(home + "open");
  ASSERT_EQ(::chmod((home + ".ssh").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((home + "open").c_str(), 0755), 0);
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (home + "open").c_str(), old, 0), 0);
  const mode_t saved = ::umask(022);

  auto r = run({"x", arc, home});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_EQ(statOf(home + ".ssh").st_mode & 07777, 0700u);
  EXPECT_EQ(statOf(home + "open").st_mode & 07777, 0755u);
  EXPECT_EQ(statOf(home + "open").st_mtime, 1000000000);
  EXPECT_EQ(readFile(home + ".ssh/new.txt"), "n");
  EXPECT_EQ(statOf(home + "fresh").st_mode & 07777, 0750u);
  EXPECT_EQ(statOf(home + "fresh").st_mtime, kTime);

  r = run({"x", "-f", arc, home});
  ::umask(saved);
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_EQ(statOf(home + ".ssh").st_mode & 07777, 0700u);
  EXPECT_EQ(statOf(home + ".ssh").st_mtime, kTime);
  EXPECT_EQ(statOf(home + "open").st_mode & 07777, 0750u);
  EXPECT_EQ(statOf(home + "open").st_mtime, kTime);
}

// A link entry whose name holds no target, whatever its method: refused
// with a message, and the next entry still comes out.
TEST(RestoredAttributes, ALinkWithoutATargetIsRefusedAndTheRestComesOut) {
  TempDir dir;
  Member asFolder = entry({}, "nolink", "", 0120777);
  asFolder.method = "-lhd-";
  const Member asData = entry({}, "nolink2", "", 0120777);
  const std::string arc =
      archiveOf(dir, {asFolder, asData, entry({}, "next.txt", "after", 0100644)});
  auto r = run({"x", arc, dir.file("out/")});
  EXPECT_EQ(r.rc, lzh::kResultBrokenHeader);
  EXPECT_NE(r.errors.find("nolink"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("a symbolic link entry without a target"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("nolink2"), std::string::npos) << r.errors;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("out/nolink"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("out/nolink2"))));
  EXPECT_EQ(readFile(dir.file("out/next.txt")), "after");
}

// LH for OS/2 stores a folder's extended attributes as a file of the
// folder's name, ahead of its files: they come out, and the attributes
// are kept beside the folder under a name that says what they are.
TEST(RestoredAttributes, AnOs2FoldersAttributesDoNotStopItsFiles) {
  TempDir dir;
  std::vector<Member> members = {entry({}, "SUBDIR", "EA bytes", 0100644), entry({"SUBDIR"}, "A.TXT", "a", 0100644),
                                 entry({"SUBDIR"}, "B.TXT", "b", 0100644)};
  for (Member& m : members) m.os = '2';
  const std::string arc = archiveOf(dir, members);
  auto r = run({"x", arc, dir.file("out/")});
  ASSERT_EQ(r.rc, 0) << r.errors;
  EXPECT_EQ(readFile(dir.file("out/SUBDIR/A.TXT")), "a");
  EXPECT_EQ(readFile(dir.file("out/SUBDIR/B.TXT")), "b");
  EXPECT_EQ(readFile(dir.file("out/SUBDIR.os2-ea")), "EA bytes");
  EXPECT_NE(r.messages.find("OS/2 extended attributes"), std::string::npos) << r.messages;

  // A file that was there before is never moved: it is kept, and the
  // folder's files fail as they always did.
  dir.write("out2/SUBDIR", "mine");
  r = run({"x", arc, dir.file("out2/")});
  EXPECT_EQ(r.rc, lzh::kResultFileExists);
  EXPECT_NE(r.errors.find("SUBDIR is not a folder"), std::string::npos) << r.errors;
  EXPECT_EQ(readFile(dir.file("out2/SUBDIR")), "mine");
  EXPECT_FALSE(fs::exists(dir.file("out2/SUBDIR.os2-ea")));
}

}  // namespace
