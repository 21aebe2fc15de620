// QuitProgram: the question when a changed file is pending and FileSave is
// 1, then the position, then the end; nothing else runs or is written.
#include "app/quit_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "platform/profile.h"
#include "run/change_test.h"
#include "tests/support/fake_archive_library.h"
#include "tests/support/fakes.h"
#include "tests/support/folder_app.h"
#include "tests/support/temp_dir.h"

using testing_support::readFile;
using testing_support::TempDir;

namespace {

const QString kQuestion = QStringLiteral("ファイルが更新されています\r\n保存しますか");
const QString kTitle = QStringLiteral("どうする？？");

struct Scene : FolderApp {
  Scene() {
    st.TempDir = QString::fromStdString(dir.path() + "/temp/");
    st.FileSave = 1;
    f.view.top = 4005;
    f.view.left = -120;
  }
  // An extracted file, changed after the extraction when changed is true.
  void extracted(bool changed) {
    const std::string path = dir.write("temp/a.txt", "text");
    LastExtracted(st).Path = QString::fromStdString(path);
    LastExtracted(st).Archive = QString::fromStdString(dir.file("a.lzh"));
    LastExtracted(st).Entry = "a.txt";
    st.ArchivePath = LastExtracted(st).Archive;  // the archive listed
    struct stat s;
    stat(path.c_str(), &s);
    const FileTime mtime = static_cast<FileTime>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec;
    LastExtracted(st).Time = changed ? mtime - 2'000'000'000 : mtime;
  }
  void quit() { EXPECT_THROW(QuitProgram(f.app), ProcessEnded); }
  std::string ini() { return readFile(dir.file("KOBUNE.INI")); }
};

TEST(QuitProgram, ChangedFileYesWritesBackBeforeThePositionIsStored) {
  Scene t;
  t.extracted(true);
  std::string iniDuringWriteBack = "unset";
  t.lib.onCommand = [&](const QByteArray&) { iniDuringWriteBack = t.ini(); };
  t.quit();
  ASSERT_EQ(t.f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(t.f.dialogs.boxes[0].text, kQuestion);
  EXPECT_EQ(t.f.dialogs.boxes[0].title, kTitle);
  EXPECT_EQ(t.f.dialogs.boxes[0].style, kMsgQuestion);
  ASSERT_EQ(t.lib.commands.size(), 1u);
  EXPECT_TRUE(t.lib.commands[0].startsWith("f ")) << t.lib.commands[0].constData();
  EXPECT_EQ(iniDuringWriteBack, "") << "the position is stored after the write-back";
  // The file written back stays on record: its editor may save it again.
  EXPECT_EQ(t.ini().find("[WriteBack]\nCount= 1\nFile1="), 0u) << t.ini();
  EXPECT_NE(t.ini().find("[MainForm]\nTop= 4005\nLeft=-120\n"), std::string::npos) << t.ini();
  EXPECT_EQ(t.f.exiter.calls, 1);
}

TEST(QuitProgram, ChangedFileNoEndsWithoutWritingBack) {
  Scene t;
  t.extracted(true);
  t.f.dialogs.answers = {kMsgNo};
  t.quit();
  EXPECT_EQ(t.f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(t.lib.commands.empty());
  EXPECT_EQ(t.ini(), "[MainForm]\nTop= 4005\nLeft=-120\n");
  EXPECT_EQ(t.f.exiter.calls, 1);
}

TEST(QuitProgram, QuestionClosedUnansweredKeepsTheProgramAndTheEdit) {
  Scene t;
  t.extracted(true);
  t.f.dialogs.answers = {kMsgCancel};
  EXPECT_NO_THROW(QuitProgram(t.f.app));
  EXPECT_EQ(t.f.exiter.calls, 0) << "Escape or the close box on the question does not quit";
  EXPECT_EQ(t.f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(t.lib.commands.empty());
  EXPECT_TRUE(AnyWriteBackPending(t.st));
  // Asked again on the next quit; はい writes it back.
  t.quit();
  EXPECT_EQ(t.f.dialogs.boxes.size(), 2u);
  EXPECT_EQ(t.lib.commands.size(), 1u);
}

TEST(QuitProgram, APositionThatCannotBeStoredIsReportedBeforeTheEnd) {
  Scene t;
  t.f.app.st.IniPath = QString::fromStdString(t.dir.file("gone/KOBUNE.INI"));
  t.quit();  // the end throws: a box after it would never be shown
  ASSERT_EQ(t.f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(t.f.dialogs.boxes[0].text,
            QStringLiteral("設定を保存できませんでした。\r\n") + t.f.app.st.IniPath);
  EXPECT_EQ(t.f.dialogs.boxes[0].style, kMsgCritical);
  EXPECT_EQ(t.f.exiter.calls, 1);
}

TEST(QuitProgram, NoQuestionWhenNothingIsPending) {
  struct Case {
    const char* what;
    int fileSave;
    int extraction;  // 0 none, 1 unchanged, 2 changed, 3 changed and then deleted
  };
  const Case cases[] = {
      {"FileSave 0", 0, 2},
      {"FileSave 2 counts as off", 2, 2},
      {"before any extraction", 1, 0},
      {"file unchanged", 1, 1},
      {"file gone", 1, 3},
  };
  for (const Case& c : cases) {
    Scene t;
    t.f.app.st.FileSave = c.fileSave;
    if (c.extraction > 0) t.extracted(c.extraction >= 2);
    if (c.extraction == 3) std::remove(LastExtracted(t.f.app.st).Path.toUtf8().constData());
    t.quit();
    EXPECT_TRUE(t.f.dialogs.boxes.empty()) << c.what;
    EXPECT_TRUE(t.lib.commands.empty()) << c.what;
    EXPECT_EQ(t.ini(), "[MainForm]\nTop= 4005\nLeft=-120\n") << c.what;
  }
}

TEST(QuitProgram, PositionReplacesTheStoredOneAndKeepsTheRest) {
  Scene t;
  t.dir.write("KOBUNE.INI", "[KOBUNE]\nFileSave= 0\n[MainForm]\nTop= 1\nLeft= 2\n");
  t.f.app.st.FileSave = 0;
  t.quit();
  EXPECT_EQ(t.ini(), "[KOBUNE]\nFileSave= 0\n[MainForm]\nTop= 4005\nLeft=-120\n");
}

}  // namespace
