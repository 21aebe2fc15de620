// An edit left pending when the program ends is asked about in the next
// start, over a real settings file and work folder.
#include "run/pending_write_back.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

#include "app/quit_program.h"
#include "core/settings.h"
#include "run/change_test.h"
#include "run/run_entry.h"
#include "run/save_entry.h"
#include "tests/run/run_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

const QString kQuestion = QStringLiteral("ファイルが更新されています\r\n保存しますか");

class PendingWriteBack : public ::testing::Test {
 protected:
  TempDir dir;
  QString arch = QString::fromStdString(dir.file("a.lzh"));
  std::unique_ptr<RunFixture> session;

  // A start of the program: fresh state, the same settings and work folder.
  RunFixture& start() {
    FakeArchiver::Entries archived;
    if (session) archived = session->archiver.archives[arch];
    session = std::make_unique<RunFixture>(dir.path());
    session->app.st.IniPath = QString::fromStdString(dir.file("KOBUNE.INI"));
    session->app.st.ExeName = "KOBUNE";
    session->archiver.archives[arch] =
        archived.empty() ? FakeArchiver::Entries{{"one.txt", "first"}, {"two.txt", "second"}} : archived;
    session->list(arch);
    RestorePendingWriteBack(session->app);
    return *session;
  }
  // Runs one.txt, edits it and fails to write it back.
  void leaveAFailedWriteBack() {
    RunFixture& f = start();
    f.processes.program = [&] { EditLater(f.app.st, " edited"); };
    RunEntry(f.app, 0);
    f.archiver.failWith = -10;
    ASSERT_FALSE(SaveEntry(f.app));
  }
};

TEST_F(PendingWriteBack, TheNextStartsFirstRunAsksAndWritesItBack) {
  ASSERT_NO_FATAL_FAILURE(leaveAFailedWriteBack());
  RunFixture& f = start();
  EXPECT_TRUE(f.view.saveMenu);
  EXPECT_TRUE(f.view.save);
  f.dialogs.answers = {kMsgYes};
  RunEntry(f.app, 1);
  ASSERT_FALSE(f.dialogs.boxes.empty()) << "the edit was dropped without a word";
  EXPECT_EQ(f.dialogs.boxes[0].text, kQuestion);
  EXPECT_EQ(f.archiver.entry(arch, "one.txt"), "first edited");
  EXPECT_EQ(LastExtracted(f.app.st).Entry, "two.txt");
}

TEST_F(PendingWriteBack, TheNextStartsQuitAsksAndAFailureKeepsItPending) {
  ASSERT_NO_FATAL_FAILURE(leaveAFailedWriteBack());
  RunFixture& f = start();
  f.archiver.failWith = -10;
  f.dialogs.answers = {kMsgYes};
  EXPECT_THROW(QuitProgram(f.app), ProcessEnded);
  ASSERT_EQ(f.dialogs.boxes.size(), 2u);  // the question, the failure
  EXPECT_EQ(f.dialogs.boxes[0].text, kQuestion);

  // Still pending; this time it is written back.
  RunFixture& g = start();
  g.dialogs.answers = {kMsgYes};
  EXPECT_THROW(QuitProgram(g.app), ProcessEnded);
  EXPECT_EQ(g.dialogs.texts(), QStringList{kQuestion});
  EXPECT_EQ(g.archiver.entry(arch, "one.txt"), "first edited");

  // Written back: nothing is asked any more.
  RunFixture& h = start();
  EXPECT_THROW(QuitProgram(h.app), ProcessEnded);
  EXPECT_TRUE(h.dialogs.boxes.empty());
}

TEST_F(PendingWriteBack, ADeclinedWriteBackIsNotAskedAgain) {
  ASSERT_NO_FATAL_FAILURE(leaveAFailedWriteBack());
  RunFixture& f = start();
  f.dialogs.answers = {kMsgNo};
  EXPECT_THROW(QuitProgram(f.app), ProcessEnded);
  EXPECT_EQ(f.dialogs.texts(), QStringList{kQuestion});
  RunFixture& g = start();
  EXPECT_THROW(QuitProgram(g.app), ProcessEnded);
  EXPECT_TRUE(g.dialogs.boxes.empty());
}

TEST_F(PendingWriteBack, EveryFileLeftIsOfferedAfterACrashAndWrittenBackOnQuit) {
  RunFixture& f = start();
  f.processes.program = [&] { EditLater(f.app.st, " edited"); };
  RunEntry(f.app, 0);
  f.dialogs.answers = {kMsgCancel};  // the question before the second run
  f.app.st.FileSave = 0;
  RunEntry(f.app, 1);
  ASSERT_EQ(f.app.st.Extracted.size(), 2u);
  // The program is killed: nothing more is written. The next start offers
  // both, in one question that names them.
  RunFixture& g = start();
  ASSERT_EQ(g.app.st.Extracted.size(), 2u);
  EXPECT_TRUE(g.view.save);
  g.dialogs.answers = {kMsgYes};
  EXPECT_THROW(QuitProgram(g.app), ProcessEnded);
  ASSERT_EQ(g.dialogs.boxes.size(), 1u);
  EXPECT_EQ(g.dialogs.boxes[0].text, kQuestion + "\r\n\r\none.txt（" + arch + "）\r\ntwo.txt（" + arch + "）");
  EXPECT_EQ(g.archiver.entry(arch, "one.txt"), "first edited");
  EXPECT_EQ(g.archiver.entry(arch, "two.txt"), "second edited");
}

TEST_F(PendingWriteBack, WhatIsWrittenBackGoesFromTheWorkFolderAtTheNextStart) {
  RunFixture& f = start();
  f.processes.program = [&] { EditLater(f.app.st, " edited"); };
  RunEntry(f.app, 0);
  ASSERT_TRUE(SaveEntry(f.app));
  f.processes.program = nullptr;
  RunEntry(f.app, 1);  // unchanged
  EXPECT_EQ(QDir(f.app.st.TempDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
  RunFixture& g = start();
  EXPECT_TRUE(g.app.st.Extracted.empty());
  EXPECT_TRUE(QDir(g.app.st.TempDir).isEmpty());
  EXPECT_FALSE(g.view.save);
  EXPECT_EQ(ReadProfileInt(g.app.st, "WriteBack", "Count", -1), 0);
}

TEST_F(PendingWriteBack, ASettingsFileThatRefusesTheRecordIsToldOnce) {
  RunFixture& f = start();
  f.processes.program = [&] { EditLater(f.app.st, " edited"); };
  RunEntry(f.app, 0);
  // The settings file is replaced by something no write can replace.
  ASSERT_TRUE(QFile::remove(f.app.st.IniPath));
  ASSERT_TRUE(QDir().mkdir(f.app.st.IniPath));
  f.app.st.FileSave = 0;  // no question before these runs
  RunEntry(f.app, 1);
  RunEntry(f.app, 1);
  f.app.st.FileSave = 1;
  f.dialogs.answers = {kMsgNo};
  RunEntry(f.app, 0);
  const QStringList told = f.dialogs.texts().filter(QStringLiteral("次の起動で取り戻せません"));
  EXPECT_EQ(told.size(), 1) << f.dialogs.texts().join("|").toStdString();
  // The discard could not be recorded either: it may be asked about again.
  EXPECT_EQ(f.dialogs.texts().filter(QStringLiteral("もう一度保存するかたずねる")).size(), 1);
}

// A settings file planted by someone else: a record counts only for a
// regular file of the work folder reached without a link; every other one
// is dropped with a line on standard error, and Save writes nothing of it.
TEST_F(PendingWriteBack, APlantedRecordThroughALinkOrOutsideIsDropped) {
  RunFixture& f = start();
  const QString temp = f.app.st.TempDir, ini = f.app.st.IniPath;
  const QString outside = QString::fromStdString(dir.write("outside/a.txt", "secret"));
  const std::string t = temp.toStdString();
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), (t + "7").c_str()), 0);
  dir.write("temp/8/x", "");
  ASSERT_EQ(::symlink(outside.toUtf8().constData(), (t + "8/a.txt").c_str()), 0);
  dir.write("temp/9/a.txt", "dotted");
  dir.write("temp/10/x", "");
  ASSERT_EQ(::mkfifo((t + "10/a.txt").c_str(), 0600), 0);
  dir.write("temp/11/a.txt", "other name");
  dir.write("temp/12/c.txt", "kept");
  dir.write("temp/old.txt", "kept, one-file form");
  struct Record {
    QString file, entry;
  } const records[] = {
      {temp + "7/a.txt", "a.txt"},        // a folder that is a link
      {temp + "8/a.txt", "a.txt"},        // a file that is a link
      {temp + "9/../9/a.txt", "a.txt"},   // ".."
      {temp + "10/a.txt", "a.txt"},       // a FIFO
      {outside, "a.txt"},                 // outside the work folder
      {temp + "11/a.txt", "b.txt"},       // not the entry's name
      {temp + "12/c.txt", "c.txt"},       // taken
  };
  int n = 0;
  for (const Record& r : records) {
    const QString k = QString::number(++n);
    ASSERT_TRUE(WriteProfileText(ini, "WriteBack", "Archive" + k, arch));
    ASSERT_TRUE(WriteProfileText(ini, "WriteBack", "Entry" + k, r.entry));
    ASSERT_TRUE(WriteProfileText(ini, "WriteBack", "Time" + k, "1"));
    ASSERT_TRUE(WriteProfileText(ini, "WriteBack", "File" + k, r.file));
  }
  ASSERT_TRUE(WriteProfileText(ini, "WriteBack", "Count", QString::number(n)));
  for (const char* k : {"Archive", "Entry", "Time", "File"})
    ASSERT_TRUE(WriteProfileText(ini, "WriteBack", k,
                                 QString(k) == "Entry" ? "old.txt" : QString(k) == "Time" ? "1"
                                                                   : QString(k) == "File" ? temp + "old.txt" : arch));
  testing::internal::CaptureStderr();
  RunFixture& g = start();
  const std::string told = testing::internal::GetCapturedStderr();
  QStringList taken;
  for (const ExtractedFile& e : g.app.st.Extracted) taken << e.Path;
  EXPECT_EQ(taken, (QStringList{temp + "old.txt", temp + "12/c.txt"}));
  for (int i = 0; i < 6; ++i)
    EXPECT_NE(told.find(records[i].file.toStdString()), std::string::npos) << records[i].file.toStdString() << told;
  g.dialogs.answers = {kMsgYes};
  EXPECT_THROW(QuitProgram(g.app), ProcessEnded);
  EXPECT_EQ(g.archiver.entry(arch, "c.txt"), QByteArray()) << "no such entry: the write-back fails";
  for (const QString& c : g.archiver.commands) EXPECT_FALSE(c.contains("a.txt")) << c.toStdString();
  EXPECT_EQ(testing_support::readFile(outside.toStdString()), "secret");
  EXPECT_TRUE(QFileInfo::exists(outside)) << "a link is removed, never what it points to";
  EXPECT_FALSE(QFileInfo(temp + "7").isSymLink());
}

}  // namespace
