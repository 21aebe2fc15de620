// Running and writing back over the real library when the archive or its
// entries turn against the user: the archive deleted or replaced by another
// program after it was listed, a write-back the library refuses, an entry
// whose name is unsafe. Every failure is reported, the edited file stays in
// the work folder, and nothing outside the work folder is touched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <filesystem>

#include "archive/choose_archive.h"
#include "archive/lzh_library.h"
#include "run/run_entry.h"
#include "run/save_entry.h"
#include "tests/lzh/header_builder.h"
#include "tests/run/run_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runShell;
using testing_support::TempDir;

// What another program does to the archive meanwhile.
struct Change {
  const char* what;
  std::function<void()> change;
};

class RunFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    f.app.lib = &library;
    dir.write("docs/memo.txt", "first");
    dir.write("docs/other.txt", "second");
    ASSERT_EQ(runShell(std::string(LZH_TOOL_PATH) + " a '" + archive + "' '" + dir.path() +
                       "/docs/' memo.txt other.txt >/dev/null"),
              0);
    original = readFile(archive);
  }

  void open() {
    st.ArchivePath = QString::fromStdString(archive);
    ASSERT_TRUE(ListArchive(f.app));
    ASSERT_EQ(f.view.items, (QStringList{"memo.txt", "other.txt"}));
  }

  // Every file and folder below the test's folder, relative to it.
  std::vector<std::string> tree() const {
    std::vector<std::string> all;
    for (const auto& p : fs::recursive_directory_iterator(dir.path()))
      all.push_back(fs::relative(p.path(), dir.path()));
    std::sort(all.begin(), all.end());
    return all;
  }

  TempDir dir;
  RunFixture f{dir.path()};
  AppState& st = f.app.st;
  LzhLibrary library;
  std::string archive = dir.file("docs/a.lzh");
  std::string original;
};

TEST_F(RunFailures, AnArchiveGoneOrReplacedAfterListingIsReportedWhenRun) {
  open();
  const Change cases[] = {
      {"deleted", [&] { ::unlink(archive.c_str()); }},
      {"replaced by a text", [&] { dir.write("docs/a.lzh", "not an archive any more"); }},
      {"replaced by a cut copy", [&] { dir.write("docs/a.lzh", original.substr(0, 30)); }},
  };
  for (const Change& c : cases) {
    SCOPED_TRACE(c.what);
    f.dialogs.boxes.clear();
    f.processes.started.clear();
    c.change();
    RunEntry(f.app, 0);
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_EQ(f.dialogs.boxes[0].style, kMsgCritical);
    EXPECT_TRUE(f.dialogs.boxes[0].text.startsWith(QStringLiteral("ファイルの取り出しに失敗しました")))
        << f.dialogs.boxes[0].text.toStdString();
    EXPECT_TRUE(f.dialogs.boxes[0].text.contains(QStringLiteral("a.lzh")))
        << f.dialogs.boxes[0].text.toStdString();
    EXPECT_TRUE(f.processes.started.isEmpty());
    EXPECT_FALSE(QFile::exists(LastExtracted(st).Path));
    dir.write("docs/a.lzh", original);
  }
}

TEST_F(RunFailures, AFailedWriteBackKeepsTheEditAndSaysWhere) {
  open();
  const Change cases[] = {
      {"archive deleted", [&] { ::unlink(archive.c_str()); }},
      {"archive damaged", [&] { dir.write("docs/a.lzh", original.substr(0, original.size() - 9)); }},
      {"archive replaced", [&] { dir.write("docs/a.lzh", "someone else's file"); }},
  };
  int round = 0;
  for (const Change& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("docs/a.lzh", original);
    f.dialogs.boxes.clear();
    const QByteArray edit = " edited " + QByteArray::number(++round);
    f.processes.program = [&] { EditLater(st, edit); };
    // The edit of the round before could not be written back, so it is
    // still pending: the run asks first, and No lets it go.
    f.dialogs.answers = {kMsgNo};
    RunEntry(f.app, 0);
    if (round > 1) {
      ASSERT_EQ(f.dialogs.boxes.size(), 1u);
      EXPECT_EQ(f.dialogs.boxes[0].style, kMsgQuestion);
      f.dialogs.boxes.clear();
    }
    ASSERT_TRUE(f.dialogs.boxes.empty()) << f.dialogs.texts().join(u'|').toStdString();
    c.change();
    const std::string theirs = fs::exists(archive) ? readFile(archive) : "";
    SaveEntry(f.app);
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    const QString text = f.dialogs.boxes[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("ファイルの圧縮保存に失敗しました"))) << text.toStdString();
    EXPECT_TRUE(text.contains(LastExtracted(st).Path)) << "says where the edited file is: " << text.toStdString();
    EXPECT_EQ(readFile(LastExtracted(st).Path.toStdString()), "first" + edit.toStdString());
    // The archive is as the other program left it.
    EXPECT_EQ(fs::exists(archive) ? readFile(archive) : "", theirs);
  }
}

TEST_F(RunFailures, AnUnsafeEntryIsReportedAndNothingOutsideTheWorkFolderIsTouched) {
  hb::Member up;
  up.level = 0;
  up.name = "..\\docs\\memo.txt";
  up.data = "from the archive";
  hb::Member ok;
  ok.level = 0;
  ok.name = "ok.txt";
  ok.data = "fine";
  dir.write("docs/bad.lzh", hb::build(up) + hb::build(ok) + std::string(1, '\0'));
  dir.write("memo.txt", "beside the work folder");
  st.ArchivePath = QString::fromStdString(dir.file("docs/bad.lzh"));
  ASSERT_TRUE(ListArchive(f.app));
  ASSERT_EQ(f.view.items, (QStringList{"../docs/memo.txt", "ok.txt"}));
  const std::string bad = readFile(dir.file("docs/bad.lzh"));
  const auto before = tree();

  RunEntry(f.app, 0);
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(f.dialogs.boxes[0].text.contains(QStringLiteral("安全でない名前のファイルです\r\n")) &&
              f.dialogs.boxes[0].text.endsWith(QStringLiteral("\r\n../docs/memo.txt")))
      << f.dialogs.boxes[0].text.toStdString();
  EXPECT_TRUE(f.processes.started.isEmpty());
  // ExtractedPath now names a file outside the work folder; a later change
  // of that file must not be taken for an edit to write back.
  ASSERT_TRUE(SetFileTime(QString::fromStdString(dir.file("docs/memo.txt")), 2'000'000'000'000'000'000));
  SaveEntry(f.app);
  EXPECT_EQ(readFile(dir.file("docs/memo.txt")), "first");
  EXPECT_EQ(readFile(dir.file("docs/bad.lzh")), bad);
  EXPECT_EQ(tree(), before);
}

}  // namespace
