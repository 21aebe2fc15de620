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
#include "platform/run_folders.h"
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
  // Each run extracts into a folder of its own in the work folder.
  const QString run = st.TempDir + "1/";
  EXPECT_EQ(LastExtracted(st).Path, run + "two.txt");
  EXPECT_EQ(testing_support::readFile(LastExtracted(st).Path.toStdString()), "second");
  EXPECT_EQ(LastExtracted(st).Time, ModificationTime(LastExtracted(st).Path));
  EXPECT_EQ(f.archiver.commands.at(0), "e " + archA + " " + run + " two.txt");
  ASSERT_EQ(f.association.calls.size(), 1u);
  EXPECT_EQ(f.association.calls[0].file, "two.txt");
  EXPECT_EQ(f.association.calls[0].directory + "/", run);  // no trailing slash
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
  EXPECT_TRUE(st.Extracted.empty()) << "nothing extracted, nothing to write back";
  EXPECT_TRUE(QDir(st.TempDir).isEmpty()) << "the run's folder goes with the failure";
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
  LastExtracted(st).Archive = "/nonexistent/folder/a.lzh";
  f.archiver.failWith = -10;
  f.archiver.failOutput = "/nonexistent/folder/a.lzh: cannot create temporary file\n";
  EXPECT_FALSE(SaveEntry(f.app));
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].text,
            QStringLiteral("ファイルの圧縮保存に失敗しました\r\n書き込みできない場所です\r\n"
                           "/nonexistent/folder/a.lzh\r\n"
                           "変更したファイルは作業フォルダーに残っています：\r\n") +
                LastExtracted(st).Path);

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
    QString detail;  // what the lookup adds
  } cases[] = {
      {31, false, QStringLiteral("☆アプリケーションが実行できませんでした( 31)"), {}},
      {31, false, QStringLiteral("☆アプリケーションが実行できませんでした( 31)\r\nこの種類の…\r\nxdg-mime …"),
       QStringLiteral("この種類の…\r\nxdg-mime …")},
      {-5, false, QStringLiteral("☆アプリケーションが実行できませんでした(-5)"), {}},
      {32, true, QStringLiteral("★アプリケーションが実行できませんでした()"), {}},
  };
  for (const Case& c : cases) {
    f.dialogs.boxes.clear();
    f.processes.waits = 0;
    f.association.result = c.result;
    f.association.detail = c.detail;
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
  EXPECT_EQ(f.archiver.commands.last(), "f " + archA + " " + st.TempDir + "1/ one.txt");
  EXPECT_EQ(LastExtracted(st).Time, ModificationTime(LastExtracted(st).Path));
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
  const FileTime extracted = LastExtracted(st).Time;
  f.archiver.failWith = -1;
  EXPECT_FALSE(SaveEntry(f.app));
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(f.dialogs.boxes[0].text.startsWith(QStringLiteral("ファイルの圧縮保存に失敗しました")));
  EXPECT_TRUE(f.dialogs.boxes[0].text.endsWith(LastExtracted(st).Path));
  EXPECT_EQ(LastExtracted(st).Time, extracted);  // still counts as changed
  EXPECT_TRUE(AnyWriteBackPending(st));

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
  EXPECT_EQ(testing_support::readFile((st.TempDir + "1/one.txt").toStdString()), "first edited");
  EXPECT_EQ(LastExtracted(st).Path, st.TempDir + "1/one.txt");
  EXPECT_EQ(f.archiver.commands.size(), commands + 1);  // the failed freshen, no extraction

  // Once the archive takes it, the write-back succeeds and counts as done.
  f.archiver.failWith = 0;
  EXPECT_TRUE(SaveEntry(f.app));
  EXPECT_EQ(f.archiver.entry(archA, "one.txt"), "first edited");
  EXPECT_FALSE(AnyWriteBackPending(st));
}

TEST(ChangeTest, APathOutsideTheWorkFolderNeverCountsAsChanged) {
  TempDir dir;
  AppState st;
  st.TempDir = QString::fromStdString(dir.path()) + "/temp/";
  QDir().mkpath(st.TempDir);
  dir.write("outside.txt", "x");
  LastExtracted(st).Time = 0;
  // A refused entry name such as "../outside.txt" leaves ExtractedPath
  // pointing at somebody else's file.
  LastExtracted(st).Path = st.TempDir + "../outside.txt";
  EXPECT_FALSE(AnyWriteBackPending(st));
  LastExtracted(st).Path = st.TempDir + "./inside.txt";
  dir.write("temp/inside.txt", "x");
  EXPECT_TRUE(AnyWriteBackPending(st));
}

TEST_F(RunEntryTest, SaveBeforeAnyRunOrWithTheFileGoneDoesNothing) {
  SaveEntry(f.app);
  EXPECT_TRUE(f.archiver.commands.isEmpty());
  f.processes.program = [&] { QFile::remove(LastExtracted(st).Path); };
  f.view.save = true;
  RunEntry(f.app, 0);
  EXPECT_FALSE(f.view.save);  // the wait finds no file
  SaveEntry(f.app);
  EXPECT_EQ(f.archiver.commands.size(), 1);  // the extraction only
  EXPECT_TRUE(f.dialogs.boxes.empty());
  EXPECT_FALSE(AnyWriteBackPending(st));
}

TEST(ChangeTest, ComparesFullResolutionTimes) {
  TempDir dir;
  AppState st;
  EXPECT_FALSE(AnyWriteBackPending(st));  // nothing extracted
  LastExtracted(st).Path = QString::fromStdString(dir.write("f.txt", "x"));
  const FileTime base = 1'700'000'000'123'456'789;
  LastExtracted(st).Time = base;
  struct Case {
    FileTime fileTime;
    bool changed;
  } cases[] = {{base, false}, {base + 1, true}, {base - 1, false}, {base + 1'000'000'000, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SetFileTime(LastExtracted(st).Path, c.fileTime));
    EXPECT_EQ(AnyWriteBackPending(st), c.changed) << c.fileTime - base;
  }
  QFile::remove(LastExtracted(st).Path);
  EXPECT_FALSE(AnyWriteBackPending(st));
}

TEST_F(RunEntryTest, WaitSetsSaveByTheChangeTest) {
  struct Case {
    FileTime delta;
    bool save;
  } cases[] = {{+1, true}, {0, false}, {-1'000'000'000, false}};
  for (const Case& c : cases) {
    f.view.save = !c.save;
    f.processes.program = [&] { SetFileTime(LastExtracted(st).Path, LastExtracted(st).Time + c.delta); };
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
    const QString first = LastExtracted(st).Path;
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
    // いいえ discards the edited file; else it stays, its program may still
    // have it open.
    EXPECT_EQ(QFile::exists(first), c.answer != kMsgNo) << c.fileSave << c.answer;
    EXPECT_EQ(LastExtracted(st).Entry, "two.txt");
    EXPECT_NE(FolderOf(LastExtracted(st)), FolderOf(ExtractedFile{first, 0, archA, "one.txt"}));
    st.Extracted.clear();
  }
}

TEST_F(RunEntryTest, QuestionClosedUnansweredRunsNothingAndKeepsTheEdit) {
  f.processes.program = [&] { EditLater(st, " edited"); };
  RunEntry(f.app, 0);
  f.processes.program = nullptr;
  const QString edited = LastExtracted(st).Path;
  f.dialogs.answers = {kMsgCancel};
  f.archiver.commands.clear();
  EXPECT_FALSE(RunEntry(f.app, 1));
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(f.archiver.commands.isEmpty()) << "nothing written back, nothing extracted";
  EXPECT_EQ(testing_support::readFile(edited.toStdString()), "first edited");
  EXPECT_TRUE(AnyWriteBackPending(st)) << "the edit is still pending";
  // And it is asked about again, at the next run as on quitting.
  f.dialogs.answers = {kMsgYes};
  RunEntry(f.app, 1);
  EXPECT_EQ(f.archiver.entry(archA, "one.txt"), "first edited");
}

// An editor with tabs keeps the first file open and saves it again after
// the second run: that save is watched, offered and written back.
TEST_F(RunEntryTest, AnEarlierFileSavedAfterALaterRunIsWrittenBack) {
  f.processes.program = [&] { EditLater(st, " edited"); };
  RunEntry(f.app, 0);
  ASSERT_TRUE(SaveEntry(f.app));
  f.processes.program = nullptr;
  RunEntry(f.app, 1);
  EXPECT_FALSE(f.view.save);
  ExtractedFile& first = st.Extracted.at(0);
  EXPECT_EQ(testing_support::readFile(first.Path.toStdString()), "first edited") << "a run removes no earlier file";
  {
    QFile tab(first.Path);
    ASSERT_TRUE(tab.open(QIODevice::Append));
    tab.write(" again");
  }
  ASSERT_TRUE(SetFileTime(first.Path, first.Time + 1'000'000'000));
  ASSERT_TRUE(PumpEventsUntil([&] { return f.view.save; }, 5000)) << "the later save was not seen";
  f.dialogs.answers = {kMsgYes};
  EXPECT_EQ(OfferWriteBack(f.app), WriteBackOffer::GoOn);  // as on quitting
  EXPECT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.archiver.entry(archA, "one.txt"), "first edited again");
  EXPECT_EQ(f.archiver.entry(archA, "two.txt"), "second");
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
  // A new folder beside what is there; nothing of an earlier run goes.
  const QString run = st.TempDir + "1/";
  EXPECT_EQ(LastExtracted(st).Path, run + "sub dir/名前 a.txt");
  EXPECT_EQ(f.archiver.commands.at(0), "e " + archA + " " + run + " \"sub dir/名前 a.txt\"");
  QStringList left = QDir(st.TempDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  left.sort();
  EXPECT_EQ(left, (QStringList{".hidden", "1", "deep", "old.txt"}));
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

TEST(RemoveWorkFolderExcept, RemovesLinksNotTheirTargetsAndKeepsWhatIsHeld) {
  TempDir dir;
  const std::string keep = dir.write("outside/keep.txt", "keep");
  dir.write("temp/a.txt", "a");
  dir.write("temp/1/b.txt", "b");
  dir.write("temp/2/kept.txt", "kept");
  dir.write("temp/3/held.txt", "held");
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("temp/link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("temp/1/link").c_str()), 0);
  QFile held(QString::fromStdString(dir.file("temp/3/held.txt")));
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));  // as an editor may hold it
  RemoveWorkFolderExcept(QString::fromStdString(dir.file("temp/")), {"2"});
  QStringList left = QDir(QString::fromStdString(dir.file("temp")))
                         .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
  left.sort();
  EXPECT_EQ(left, (QStringList{"2", "3"}));
  EXPECT_EQ(testing_support::readFile(keep), "keep");
  EXPECT_EQ(testing_support::readFile(dir.file("temp/3/held.txt")), "held");
}

}  // namespace
