// The run of an entry and its write-back, driven through scripted fakes of
// the lookup, the process start and the archiver, over a real work folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <functional>

#include "platform/process.h"
#include "run/change_test.h"
#include "run/run_entry.h"
#include "run/save_entry.h"
#include "run/start_associated_app.h"
#include "run/wait_for_app.h"
#include "tests/run/run_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

const QString kQuestion = QStringLiteral("ファイルが更新されています\r\n保存しますか");

class RunEntryTest : public ::testing::Test {
 protected:
  TempDir dir;
  RunFixture f{dir.path()};
  AppState& st = f.app.st;
  QString archA = QString::fromStdString(dir.file("a.lzh"));
  QString archB = QString::fromStdString(dir.file("b.lzh"));
  void SetUp() override {
    f.archiver.archives[archA] = {{"one.txt", "first"}, {"two.txt", "second"}};
    f.archiver.archives[archB] = {{"one.txt", "other archive"}};
    f.list(archA);
  }
};

TEST_F(RunEntryTest, RunExtractsStartsAndWaits) {
  f.view.index = 1;
  RunEntry(f.app, 1);
  EXPECT_EQ(st.ExtractedPath, st.TempDir + "two.txt");
  EXPECT_EQ(testing_support::readFile(st.ExtractedPath.toStdString()), "second");
  EXPECT_EQ(st.ExtractedTime, ModificationTime(st.ExtractedPath));
  EXPECT_EQ(f.archiver.commands.at(0), "e " + archA + " " + st.TempDir + " two.txt");
  ASSERT_EQ(f.association.calls.size(), 1u);
  EXPECT_EQ(f.association.calls[0].file, "two.txt");
  EXPECT_EQ(f.association.calls[0].directory + "/", st.TempDir);  // no trailing slash
  EXPECT_EQ(f.processes.started, QStringList{"/usr/bin/editor file"});
  EXPECT_EQ(f.processes.lastMinimumMs, 1000);
  EXPECT_TRUE(f.view.saveMenu);
  EXPECT_FALSE(f.view.save);  // unchanged
  EXPECT_FALSE(f.view.blocked);
  using S = MainView::WindowState;
  EXPECT_EQ(f.view.stateChanges, (std::vector<S>{S::Minimized, S::Normal}));
  EXPECT_TRUE(f.dialogs.boxes.empty());
}

TEST_F(RunEntryTest, WaitLeavesAMinimizedWindowMinimizedAndBlocksCommandsMeanwhile) {
  f.view.state = MainView::WindowState::Minimized;
  bool blockedDuringWait = false;
  f.processes.program = [&] { blockedDuringWait = f.view.blocked; };
  RunEntry(f.app, 0);
  EXPECT_TRUE(blockedDuringWait);
  EXPECT_FALSE(f.view.blocked);
  EXPECT_TRUE(f.view.stateChanges.empty());
  EXPECT_EQ(f.view.state, MainView::WindowState::Minimized);
}

TEST_F(RunEntryTest, FailedExtractionStartsNothingAndSaysSo) {
  f.archiver.failWith = -32768 + 5;
  RunEntry(f.app, 0);
  EXPECT_EQ(st.ExtractedPath, st.TempDir + "one.txt");
  EXPECT_EQ(st.ExtractedTime, 0);
  EXPECT_FALSE(f.view.saveMenu);
  EXPECT_TRUE(f.association.calls.empty());
  EXPECT_TRUE(f.processes.started.isEmpty());
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(f.dialogs.boxes[0].text.startsWith(QStringLiteral("ファイルの取り出しに失敗しました")));
}

TEST_F(RunEntryTest, FailureBoxesSayWhyOnceInJapanese) {
  // Saving into an archive whose folder cannot be written, and extracting
  // from an archive that turned out damaged.
  f.processes.program = [&] { EditLater(st, " edited"); };
  RunEntry(f.app, 0);
  st.ExtractedArchive = "/nonexistent/folder/a.lzh";
  f.archiver.failWith = -10;
  f.archiver.failOutput = "/nonexistent/folder/a.lzh: cannot create temporary file\n";
  EXPECT_FALSE(SaveEntry(f.app));
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].text,
            QStringLiteral("ファイルの圧縮保存に失敗しました\r\n書き込みできない場所です\r\n"
                           "/nonexistent/folder/a.lzh\r\n"
                           "変更したファイルは作業フォルダーに残っています：\r\n") +
                st.ExtractedPath);

  f.dialogs.boxes.clear();
  f.dialogs.answers = {kMsgNo};  // the pending edit is left behind
  f.processes.program = nullptr;
  f.archiver.failWith = -7;
  f.archiver.failOutput = "a.lzh: CRC mismatch in two.txt\na.lzh: CRC mismatch in two.txt\n";
  RunEntry(f.app, 1);
  ASSERT_EQ(f.dialogs.boxes.size(), 2u);  // the question, then the failure
  EXPECT_EQ(f.dialogs.boxes[1].text,
            QStringLiteral("ファイルの取り出しに失敗しました\r\n書庫が壊れています（CRCが一致しません）\r\n"
                           "a.lzh\r\ntwo.txt"));
}

TEST_F(RunEntryTest, LookupAndStartFailuresShowTheirBoxes) {
  struct Case {
    int result;
    bool failStart;
    QString text;
  } cases[] = {
      {31, false, QStringLiteral("☆アプリケーションが実行できませんでした( 31)")},
      {-5, false, QStringLiteral("☆アプリケーションが実行できませんでした(-5)")},
      {32, true, QStringLiteral("★アプリケーションが実行できませんでした()")},
  };
  for (const Case& c : cases) {
    f.dialogs.boxes.clear();
    f.processes.waits = 0;
    f.association.result = c.result;
    f.processes.failStart = c.failStart;
    RunEntry(f.app, 0);
    ASSERT_EQ(f.dialogs.boxes.size(), 1u) << c.result;
    EXPECT_EQ(f.dialogs.boxes[0].text, c.text);
    EXPECT_EQ(f.dialogs.boxes[0].style, kMsgCritical);
    EXPECT_EQ(f.dialogs.boxes[0].title, QStringLiteral("困りました"));
    EXPECT_EQ(f.processes.waits, 0);
    EXPECT_EQ(f.processes.started.size(), c.failStart ? 1 : 0) << c.result;
    f.processes.started.clear();
  }
}

TEST_F(RunEntryTest, AnswerWithoutANulGivesAnEmptyCommandLineThatCannotStart) {
  static PosixProcessStarter real;
  f.app.processes = &real;
  for (const QString& answer : {QString(), QStringLiteral("/bin/true")}) {
    f.dialogs.boxes.clear();
    f.association.answer = answer;
    RunEntry(f.app, 0);
    EXPECT_EQ(f.dialogs.texts(), QStringList{QStringLiteral("★アプリケーションが実行できませんでした()")});
    EXPECT_TRUE(f.view.stateChanges.empty());  // no wait
  }
}

TEST_F(RunEntryTest, SaveWritesTheChangedFileBackOnce) {
  f.processes.program = [&] { EditLater(st, " edited"); };
  RunEntry(f.app, 0);
  EXPECT_TRUE(f.view.save);
  SaveEntry(f.app);
  EXPECT_EQ(f.archiver.entry(archA, "one.txt"), "first edited");
  EXPECT_EQ(f.archiver.commands.last(), "f " + archA + " " + st.TempDir + " one.txt");
  EXPECT_EQ(st.ExtractedTime, ModificationTime(st.ExtractedPath));
  const auto commands = f.archiver.commands.size();
  SaveEntry(f.app);  // nothing new
  EXPECT_EQ(f.archiver.commands.size(), commands);
  EXPECT_TRUE(f.dialogs.boxes.empty());
  EXPECT_EQ(f.archiver.entry(archA, "two.txt"), "second");
}

TEST_F(RunEntryTest, SaveSaysWhichCopiedEntriesAreDamaged) {
  f.processes.program = [&] { EditLater(st, " edited"); };
  RunEntry(f.app, 0);
  f.archiver.freshenOutput =
      "freshened one.txt\nnote: a.lzh: CRC mismatch in two.txt; the entry was copied unchanged, damage included\n"
      "note: a.lzh: corrupt data in 三.txt; the entry was copied unchanged, damage included\n";
  EXPECT_TRUE(SaveEntry(f.app));
  EXPECT_EQ(f.archiver.entry(archA, "one.txt"), "first edited");
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].text,
            QStringLiteral("ファイルを圧縮保存しました\r\n書庫の中の次のファイルは壊れたまま残っています：\r\n"
                           "a.lzh: CRC mismatch in two.txt; the entry was copied unchanged, damage included\r\n"
                           "a.lzh: corrupt data in 三.txt; the entry was copied unchanged, damage included"));
  EXPECT_EQ(f.dialogs.boxes[0].style, kMsgInformation);
  // Without notes, a write-back says nothing.
  f.dialogs.boxes.clear();
  f.archiver.freshenOutput = "freshened one.txt\n";
  EditLater(st, " again");
  EXPECT_TRUE(SaveEntry(f.app));
  EXPECT_TRUE(f.dialogs.boxes.empty());
}

TEST_F(RunEntryTest, SaveGoesToTheEntryAndArchiveThatWereExtracted) {
  f.processes.program = [&] { EditLater(st, " edited"); };
  RunEntry(f.app, 0);
  f.view.index = 1;  // another entry selected
  f.list(archB);     // and another archive opened
  SaveEntry(f.app);
  EXPECT_EQ(f.archiver.entry(archA, "one.txt"), "first edited");
  EXPECT_EQ(f.archiver.entry(archA, "two.txt"), "second");
  EXPECT_EQ(f.archiver.entry(archB, "one.txt"), "other archive");
}

TEST_F(RunEntryTest, FailedSaveKeepsTheEditPendingAndTheNextRunKeepsTheFile) {
  f.processes.program = [&] { EditLater(st, " edited"); };
  RunEntry(f.app, 0);
  const FileTime extracted = st.ExtractedTime;
  f.archiver.failWith = -1;
  EXPECT_FALSE(SaveEntry(f.app));
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(f.dialogs.boxes[0].text.startsWith(QStringLiteral("ファイルの圧縮保存に失敗しました")));
  EXPECT_TRUE(f.dialogs.boxes[0].text.endsWith(st.ExtractedPath));
  EXPECT_EQ(st.ExtractedTime, extracted);  // still counts as changed
  EXPECT_TRUE(ExtractedFileChanged(st));

  // The next run asks again; Yes fails again, so the run stops and the
  // edited file stays in the work folder.
  f.dialogs.boxes.clear();
  st.FileSave = 1;
  f.dialogs.answers = {kMsgYes};
  f.processes.program = nullptr;
  const auto commands = f.archiver.commands.size();
  RunEntry(f.app, 1);
  ASSERT_EQ(f.dialogs.boxes.size(), 2u);
  EXPECT_EQ(f.dialogs.boxes[0].text, kQuestion);
  EXPECT_EQ(testing_support::readFile((st.TempDir + "one.txt").toStdString()), "first edited");
  EXPECT_EQ(st.ExtractedPath, st.TempDir + "one.txt");
  EXPECT_EQ(f.archiver.commands.size(), commands + 1);  // the failed freshen, no extraction

  // Once the archive takes it, the write-back succeeds and counts as done.
  f.archiver.failWith = 0;
  EXPECT_TRUE(SaveEntry(f.app));
  EXPECT_EQ(f.archiver.entry(archA, "one.txt"), "first edited");
  EXPECT_FALSE(ExtractedFileChanged(st));
}

TEST(ChangeTest, APathOutsideTheWorkFolderNeverCountsAsChanged) {
  TempDir dir;
  AppState st;
  st.TempDir = QString::fromStdString(dir.path()) + "/temp/";
  QDir().mkpath(st.TempDir);
  dir.write("outside.txt", "x");
  st.ExtractedTime = 0;
  // A refused entry name such as "../outside.txt" leaves ExtractedPath
  // pointing at somebody else's file.
  st.ExtractedPath = st.TempDir + "../outside.txt";
  EXPECT_FALSE(ExtractedFileChanged(st));
  st.ExtractedPath = st.TempDir + "./inside.txt";
  dir.write("temp/inside.txt", "x");
  EXPECT_TRUE(ExtractedFileChanged(st));
}

TEST_F(RunEntryTest, SaveBeforeAnyRunOrWithTheFileGoneDoesNothing) {
  SaveEntry(f.app);
  EXPECT_TRUE(f.archiver.commands.isEmpty());
  f.processes.program = [&] { QFile::remove(st.ExtractedPath); };
  f.view.save = true;
  RunEntry(f.app, 0);
  EXPECT_FALSE(f.view.save);  // the wait finds no file
  SaveEntry(f.app);
  EXPECT_EQ(f.archiver.commands.size(), 1);  // the extraction only
  EXPECT_TRUE(f.dialogs.boxes.empty());
  EXPECT_FALSE(ExtractedFileChanged(st));
}

TEST(ChangeTest, ComparesFullResolutionTimes) {
  TempDir dir;
  AppState st;
  EXPECT_FALSE(ExtractedFileChanged(st));  // nothing extracted
  st.ExtractedPath = QString::fromStdString(dir.write("f.txt", "x"));
  const FileTime base = 1'700'000'000'123'456'789;
  st.ExtractedTime = base;
  struct Case {
    FileTime fileTime;
    bool changed;
  } cases[] = {{base, false}, {base + 1, true}, {base - 1, false}, {base + 1'000'000'000, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SetFileTime(st.ExtractedPath, c.fileTime));
    EXPECT_EQ(ExtractedFileChanged(st), c.changed) << c.fileTime - base;
  }
  QFile::remove(st.ExtractedPath);
  EXPECT_FALSE(ExtractedFileChanged(st));
}

TEST_F(RunEntryTest, WaitSetsSaveByTheChangeTest) {
  struct Case {
    FileTime delta;
    bool save;
  } cases[] = {{+1, true}, {0, false}, {-1'000'000'000, false}};
  for (const Case& c : cases) {
    f.view.save = !c.save;
    f.processes.program = [&] { SetFileTime(st.ExtractedPath, st.ExtractedTime + c.delta); };
    f.dialogs.answers = {kMsgNo};
    RunEntry(f.app, 0);
    EXPECT_EQ(f.view.save, c.save) << c.delta;
  }
}

TEST_F(RunEntryTest, SecondRunAsksBeforeReplacingAChangedFile) {
  struct Case {
    int fileSave;
    int answer;
    bool asked;
    QByteArray stored;
  } cases[] = {
      {1, kMsgYes, true, "first edited"},
      {1, kMsgNo, true, "first"},
      {0, kMsgYes, false, "first"},
  };
  for (const Case& c : cases) {
    f.archiver.archives[archA] = {{"one.txt", "first"}, {"two.txt", "second"}};
    f.dialogs.boxes.clear();
    st.FileSave = c.fileSave;
    f.processes.program = [&] { EditLater(st, " edited"); };
    RunEntry(f.app, 0);
    f.processes.program = nullptr;
    f.dialogs.answers = {c.answer};
    RunEntry(f.app, 1);
    ASSERT_EQ(f.dialogs.boxes.size(), c.asked ? 1u : 0u) << c.fileSave << c.answer;
    if (c.asked) {
      EXPECT_EQ(f.dialogs.boxes[0].text, kQuestion);
      EXPECT_EQ(f.dialogs.boxes[0].style, kMsgQuestion);
      EXPECT_EQ(f.dialogs.boxes[0].title, QStringLiteral("どうする？？"));
    }
    EXPECT_EQ(f.archiver.entry(archA, "one.txt"), c.stored);
    EXPECT_EQ(f.archiver.entry(archA, "two.txt"), "second");
    EXPECT_FALSE(QFile::exists(st.TempDir + "one.txt"));
    EXPECT_EQ(st.ExtractedPath, st.TempDir + "two.txt");
  }
}

TEST_F(RunEntryTest, QuestionClosedUnansweredRunsNothingAndKeepsTheEdit) {
  f.processes.program = [&] { EditLater(st, " edited"); };
  RunEntry(f.app, 0);
  f.processes.program = nullptr;
  const QString edited = st.ExtractedPath;
  f.dialogs.answers = {kMsgCancel};
  f.archiver.commands.clear();
  EXPECT_FALSE(RunEntry(f.app, 1));
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(f.archiver.commands.isEmpty()) << "nothing written back, nothing extracted";
  EXPECT_EQ(testing_support::readFile(edited.toStdString()), "first edited");
  EXPECT_TRUE(ExtractedFileChanged(st)) << "the edit is still pending";
  // And it is asked about again, at the next run as on quitting.
  f.dialogs.answers = {kMsgYes};
  RunEntry(f.app, 1);
  EXPECT_EQ(f.archiver.entry(archA, "one.txt"), "first edited");
}

TEST_F(RunEntryTest, NoQuestionForAnUnchangedOrSavedFile) {
  f.processes.program = [&] { EditLater(st, " edited"); };
  RunEntry(f.app, 0);
  SaveEntry(f.app);
  f.processes.program = nullptr;
  RunEntry(f.app, 1);
  RunEntry(f.app, 0);
  EXPECT_TRUE(f.dialogs.boxes.empty());
}

TEST_F(RunEntryTest, EntryUnderAFolderAndAFullWorkFolder) {
  f.archiver.archives[archA] = {{"sub dir/名前 a.txt", "nested"}};
  f.list(archA);
  TempDir& d = dir;
  d.write("temp/old.txt", "old");
  d.write("temp/deep/er/x.txt", "x");
  d.write("temp/.hidden", "h");
  RunEntry(f.app, 0);
  EXPECT_EQ(st.ExtractedPath, st.TempDir + "sub dir/名前 a.txt");
  EXPECT_EQ(f.archiver.commands.at(0), "e " + archA + " " + st.TempDir + " \"sub dir/名前 a.txt\"");
  const QStringList left = QDir(st.TempDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  EXPECT_EQ(left, QStringList{"sub dir"});
  EXPECT_EQ(f.association.calls.at(0).file, "sub dir/名前 a.txt");
}

TEST_F(RunEntryTest, AnUnsafeWorkFolderIsRefusedAndNothingIsEmptiedOrExtracted) {
  const std::string temp = dir.file("temp");
  const std::string outside = dir.write("outside/keep.txt", "keep");
  struct Case {
    const char* what;
    std::function<void()> make;  // turns temp into the unsafe folder
    QString reason;
  };
  const std::vector<Case> cases = {
      {"a link to another folder",
       [&] {
         std::filesystem::remove_all(temp);
         std::filesystem::create_directory_symlink(dir.file("outside"), temp);
       },
       QStringLiteral("シンボリックリンクです")},
      {"writable by others", [&] { ::chmod(temp.c_str(), 0777); },
       QStringLiteral("ほかのユーザーも書き込めます")},
      {"writable by the group", [&] { ::chmod(temp.c_str(), 0770); },
       QStringLiteral("ほかのユーザーも書き込めます")},
      {"a file",
       [&] {
         std::filesystem::remove_all(temp);
         dir.write("temp", "a file");
       },
       QStringLiteral("フォルダーではありません")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(temp);
    std::filesystem::create_directory(temp);
    ::chmod(temp.c_str(), 0700);
    dir.write("temp/earlier.txt", "earlier");
    c.make();
    f.dialogs.boxes.clear();
    f.archiver.commands.clear();
    EXPECT_FALSE(RunEntry(f.app, 0));
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(f.dialogs.boxes[0].text.startsWith(QStringLiteral("作業フォルダーを使えません（") + c.reason))
        << f.dialogs.boxes[0].text.toStdString();
    EXPECT_TRUE(f.archiver.commands.isEmpty());
    EXPECT_TRUE(f.association.calls.empty());
    EXPECT_EQ(testing_support::readFile(outside), "keep");
    if (std::filesystem::is_directory(temp) && !std::filesystem::is_symlink(temp)) {
      EXPECT_EQ(testing_support::readFile(dir.file("temp/earlier.txt")), "earlier");
    }
    std::filesystem::remove_all(temp);
  }
}

TEST(EmptyWorkFolder, RemovesLinksNotTheirTargetsAndNothingWithoutAFolder) {
  TempDir dir;
  const std::string keep = dir.write("outside/keep.txt", "keep");
  dir.write("temp/a.txt", "a");
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("temp/link").c_str()), 0);
  EmptyWorkFolder(QString::fromStdString(dir.file("temp/")));
  EXPECT_TRUE(QDir(QString::fromStdString(dir.file("temp")))
                  .isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
  EXPECT_EQ(testing_support::readFile(keep), "keep");
  EmptyWorkFolder(QString());  // must not touch the current folder
  EXPECT_TRUE(QFile::exists(QString::fromStdString(keep)));
}

}  // namespace
