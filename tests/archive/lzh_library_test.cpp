// The listing over the real in-process library.
#include "archive/lzh_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/choose_archive.h"
#include "tests/archive/level0_archive.h"
#include "tests/archive/qt_print.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

struct RealListing {
  TempDir dir;
  FakeApp f;
  LzhLibrary lib;
  RealListing() { f.app.lib = &lib; }
};

TEST(LzhLibrary, ListsEveryEntryOfA1200EntryArchive) {
  RealListing l;
  std::vector<level0::Member> members;
  for (int i = 1; i <= 1200; ++i)
    members.push_back({std::string("file").append(std::to_string(i)).append(".txt"), std::to_string(i)});
  const std::string path = l.dir.file("big archive.lzh");
  level0::write(path, members);
  l.f.app.st.ArchivePath = QString::fromStdString(path);
  OpenArchive(l.f.app);
  EXPECT_EQ(l.f.dialogs.texts(), QStringList());
  EXPECT_EQ(l.f.app.st.EntryCount, 1200);
  ASSERT_EQ(l.f.view.items.size(), 1200);
  EXPECT_EQ(l.f.view.items.front(), QStringLiteral("file1.txt"));
  EXPECT_EQ(l.f.view.items.back(), QStringLiteral("file1200.txt"));
  EXPECT_EQ(l.f.app.st.EntryNames.at(1200), QStringLiteral("file1200.txt"));
  EXPECT_FALSE(l.f.view.run);
}

TEST(LzhLibrary, ShiftJisNamesAreListedAsText) {
  RealListing l;
  const std::string path = l.dir.file("sjis.lzh");
  // 日本語.txt, and 表.txt whose second byte is 0x5C
  level0::write(path, {{"\x93\xFA\x96\x7B\x8C\xEA.txt", "a"}});
  l.f.app.st.ArchivePath = QString::fromStdString(path);
  OpenArchive(l.f.app);
  EXPECT_EQ(l.f.dialogs.texts(), QStringList());
  EXPECT_EQ(l.f.view.items, QStringList{QStringLiteral("日本語.txt")});
  EXPECT_EQ(l.f.view.index, 0);
  EXPECT_TRUE(l.f.view.run);

  level0::write(path, {{"\x95\x5C.txt", "b"}, {"dir\\\x95\x5C.txt", "c"}});
  OpenArchive(l.f.app);
  EXPECT_EQ(l.f.dialogs.texts(), QStringList());
  EXPECT_EQ(l.f.view.items.at(0), QStringLiteral("表.txt"));
  EXPECT_TRUE(l.f.view.items.at(1).endsWith(QStringLiteral("表.txt"))) << l.f.view.items.at(1).toStdString();
}

TEST(LzhLibrary, ATruncatedArchiveKeepsItsEntriesAndSaysItFailed) {
  RealListing l;
  const std::string whole = level0::archive({{"one.txt", "first"}, {"two.txt", "second member"}});
  const std::string path = l.dir.write("cut.lzh", whole.substr(0, whole.size() - 6));
  l.f.app.st.ArchivePath = QString::fromStdString(path);
  OpenArchive(l.f.app);
  EXPECT_EQ(l.f.view.items, QStringList({"one.txt", "two.txt"}));
  ASSERT_EQ(l.f.dialogs.boxes.size(), 1u) << l.f.dialogs.texts().join("|").toStdString();
  EXPECT_TRUE(l.f.dialogs.boxes[0].text.startsWith(QStringLiteral("指定された書庫（")));
  EXPECT_TRUE(l.f.dialogs.boxes[0].text.contains(QStringLiteral("書庫が壊れています"))) << l.f.dialogs.boxes[0].text.toStdString();
}

// One failure, one box: what could not be read, then why, in Japanese.
TEST(LzhLibrary, AMissingFileOrANonArchiveShowsOneBoxWithTheReason) {
  RealListing l;
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    QString reason;
  } cases[] = {
      {"none.lzh", nullptr, QStringLiteral("書庫が見つかりません")},
      {"notes.txt", "just some text, no archive\n", QStringLiteral("LZH書庫ではありません")},
  };
  for (const Case& c : cases) {
    l.f.dialogs.boxes.clear();
    const std::string path = c.content ? l.dir.write(c.name, c.content) : l.dir.file(c.name);
    l.f.app.st.ArchivePath = QString::fromStdString(path);
    OpenArchive(l.f.app);
    ASSERT_EQ(l.f.dialogs.boxes.size(), 1u) << l.f.dialogs.texts().join("|").toStdString();
    EXPECT_EQ(l.f.dialogs.boxes[0].text, QStringLiteral("指定された書庫（") + l.f.app.st.ArchivePath +
                                             QStringLiteral("）\r\nの読みとりに失敗しました。\r\n") + c.reason);
    EXPECT_FALSE(l.f.view.RunEnabled());
  }
}

TEST(LzhLibrary, AFifoAsTheArchiveIsRefusedWithoutWaiting) {
  RealListing l;
  const std::string fifo = l.dir.file("pipe.lzh");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  l.f.app.st.ArchivePath = QString::fromStdString(fifo);
  // In a child, so that an open that waits for a writer ends the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    OpenArchive(l.f.app);
    const bool refused = l.f.view.items.isEmpty() && !l.f.dialogs.boxes.empty() &&
                         l.f.dialogs.boxes.back().text.startsWith(QStringLiteral("指定された書庫（"));
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "opening the FIFO blocked";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
