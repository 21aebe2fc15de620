// Running entries end to end: the real association lookup in a private
// desktop, the real process start and wait with test_editor, and the real
// archiver library; lhasa checks what was written back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <filesystem>
#include <functional>

#include "app/command_line_launch.h"
#include "core/extracted_files.h"
#include "run/change_test.h"
#include "archive/choose_archive.h"
#include "archive/lzh_library.h"
#include "platform/association.h"
#include "platform/command_line.h"
#include "platform/process.h"
#include "run/run_entry.h"
#include "run/save_entry.h"
#include "tests/e2e/private_desktop.h"
#include "tests/run/run_fakes.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using S = MainView::WindowState;
using Files = std::vector<std::pair<std::string, std::string>>;

const std::string kEdited = "edited by test_editor\n";

class EndToEnd : public ::testing::Test {
 protected:
  const PrivateDesktop& desktop = UsePrivateDesktop();
  TempDir dir;
  FakeApp f;
  AppState& st = f.app.st;
  GioAssociation association;
  PosixProcessStarter processes;
  LzhLibrary library;
  std::string archive = dir.file("test archive.lzh");
  QString oldCwd = QDir::currentPath();

  void SetUp() override {
    if (!testing_support::haveProgram("lhasa"))
      GTEST_SKIP() << "lhasa is not installed: it checks what was written";
    f.app.association = &association;
    f.app.processes = &processes;
    f.app.lib = &library;
    st.TempDir = QString::fromStdString(dir.file("temp/"));
    st.IniPath = QString::fromStdString(dir.file("KOBUNE.INI"));
    st.FileSave = 1;
    QDir().mkpath(st.TempDir);
    // The program's current folder is its work folder.
    QDir::setCurrent(st.TempDir);
    TakeEditorStarts();
  }
  void TearDown() override { QDir::setCurrent(oldCwd); }

  // Makes the archive and lists it as the Open command does.
  void open(const Files& files) {
    ASSERT_TRUE(MakeArchive(archive, files)) << "the lzh tool could not create the archive";
    st.ArchivePath = QString::fromStdString(archive);
    OpenArchive(f.app);
    ASSERT_TRUE(f.dialogs.boxes.empty()) << f.dialogs.texts().join("|").toStdString();
    ASSERT_EQ(f.view.ListCount(), static_cast<int>(files.size()));
  }
  int indexOf(const std::string& name) const {
    return static_cast<int>(f.view.items.indexOf(QString::fromStdString(name)));
  }
  void run(const std::string& name) {
    const int i = indexOf(name);
    ASSERT_GE(i, 0) << name;
    f.view.SetListIndex(i);
    RunEntry(f.app, i);
  }
  // The archive's entries through lhasa; skips the check without lhasa.
  std::map<std::string, std::string> entries() {
    auto e = LhasaExtract(archive);
    EXPECT_TRUE(e) << "lhasa could not read the archive";
    return e.value_or(std::map<std::string, std::string>{});
  }
};

TEST_F(EndToEnd, LookupAnswersWithTheDefaultApplication) {
  const QString work = QString::fromStdString(dir.path());
  for (const char* name : {"a.kapp", "b.kspc", "c.kterm", "d.zzz", "e.kgone", "f.kmiss"}) dir.write(name, "x");
  const QString editor = QStringLiteral(TEST_EDITOR_PATH);
  const QChar nul(0);
  struct Case {
    const char* file;
    int result;
    QString answer;
  } cases[] = {
      {"a.kapp", 42, QuoteCommandPart(editor) + nul + "append " + QuoteCommandPart(work + "/a.kapp") + nul},
      {"b.kspc", 42,
       QuoteCommandPart(desktop.spacedEditor) + nul + "append " + QuoteCommandPart(work + "/b.kspc") + nul},
      {"c.kterm", 42,
       QuoteCommandPart(desktop.terminal) + nul +
           JoinCommandLine({"-e", editor, "append", work + "/c.kterm"}) + nul},
      {"d.zzz", kAssociationNone, {}},
      {"missing.kapp", kAssociationFileNotFound, {}},
      {"e.kgone", kAssociationNone, {}},
      {"f.kmiss", kAssociationNone, {}},
  };
  // What the failure box says under its fixed line.
  const std::map<std::string, QStringList> told = {
      {"d.zzz", {"を開くプログラムが決まっていません", "xdg-mime default"}},
      {"e.kgone", {"application/x-kobune-kgone", "kobune-test-not-installed.desktop", "インストールされていません"}},
      {"f.kmiss", {"application/x-kobune-kmiss", "kobune-test-kmiss.desktop", "インストールされていません"}},
  };
  for (const Case& c : cases) {
    QString buffer(255, QLatin1Char(' '));
    const int r = association.FindExecutable(QString::fromUtf8(c.file), work, buffer);
    EXPECT_EQ(r >= kAssociationFound ? 42 : r, c.result) << c.file;
    if (const auto t = told.find(c.file); t != told.end()) {
      for (const QString& part : t->second)
        EXPECT_TRUE(association.FailureDetail().contains(part)) << c.file << association.FailureDetail().toStdString();
    }
    if (r >= kAssociationFound) {
      EXPECT_EQ(buffer.left(c.answer.size()), c.answer) << c.file;
      EXPECT_EQ(buffer.mid(c.answer.size()).trimmed(), QString()) << c.file;  // the blanks it left
    } else {
      EXPECT_EQ(buffer, QString(255, QLatin1Char(' '))) << c.file;
    }
  }
}

TEST_F(EndToEnd, RunChangeSaveWritesTheEntryBack) {
  std::string binary(3000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  ASSERT_NO_FATAL_FAILURE(open({{"a.kapp", "alpha\n"}, {"b.txt", "bravo\n"}, {"c.bin", binary}}));
  ASSERT_NO_FATAL_FAILURE(run("a.kapp"));
  EXPECT_EQ(TakeEditorStarts(), QStringList{st.TempDir.chopped(1) + "|append|" + FolderOf(LastExtracted(st)) + "a.kapp"});
  EXPECT_EQ(f.view.stateChanges, (std::vector<S>{S::Minimized, S::Normal}));
  EXPECT_TRUE(f.view.save);
  EXPECT_TRUE(f.view.saveMenu);
  SaveEntry(f.app);
  EXPECT_TRUE(f.dialogs.boxes.empty()) << f.dialogs.texts().join("|").toStdString();
  const auto e = entries();
  EXPECT_EQ(e.size(), 3u);
  EXPECT_EQ(e.at("a.kapp"), "alpha\n" + kEdited);
  EXPECT_EQ(e.at("b.txt"), "bravo\n");
  EXPECT_EQ(e.at("c.bin"), binary);
}

TEST_F(EndToEnd, TerminalApplicationRunsInsideTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(open({{"t.kterm", "tango\n"}, {"u.txt", "u"}}));
  ASSERT_NO_FATAL_FAILURE(run("t.kterm"));
  const QStringList starts = TakeEditorStarts();
  ASSERT_EQ(starts.size(), 2) << starts.join("\n").toStdString();
  EXPECT_TRUE(starts[0].endsWith("|-e|" TEST_EDITOR_PATH "|append|" + FolderOf(LastExtracted(st)) + "t.kterm"));
  SaveEntry(f.app);
  EXPECT_EQ(entries().at("t.kterm"), "tango\n" + kEdited);
}

TEST_F(EndToEnd, SecondRunAsksBeforeReplacingTheChangedFile) {
  ASSERT_NO_FATAL_FAILURE(open({{"a.kapp", "alpha\n"}, {"b.kkeep", "bravo\n"}}));
  ASSERT_NO_FATAL_FAILURE(run("a.kapp"));
  f.dialogs.answers = {kMsgYes};
  ASSERT_NO_FATAL_FAILURE(run("b.kkeep"));
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].text, QStringLiteral("ファイルが更新されています\r\n保存しますか"));
  EXPECT_FALSE(f.view.save);  // b.kkeep was left alone
  const auto e = entries();
  EXPECT_EQ(e.at("a.kapp"), "alpha\n" + kEdited);
  EXPECT_EQ(e.at("b.kkeep"), "bravo\n");
  // Written back, and still there for the editor that may hold it.
  EXPECT_EQ(st.Extracted.size(), 2u);
  EXPECT_TRUE(QFile::exists(st.Extracted[0].Path));
}

TEST_F(EndToEnd, DeletedFileLeavesTheArchiveAlone) {
  ASSERT_NO_FATAL_FAILURE(open({{"d.kdel", "delta\n"}, {"e.txt", "echo\n"}}));
  const std::string before = testing_support::readFile(archive);
  f.view.save = true;
  ASSERT_NO_FATAL_FAILURE(run("d.kdel"));
  EXPECT_FALSE(f.view.save);
  SaveEntry(f.app);
  EXPECT_TRUE(f.dialogs.boxes.empty());
  EXPECT_EQ(testing_support::readFile(archive), before);
}

TEST_F(EndToEnd, ProgramThatEndsAtOnceStillGetsItsChangeSaved) {
  ASSERT_NO_FATAL_FAILURE(open({{"h.khand", "hotel\n"}, {"i.txt", "india\n"}}));
  ASSERT_NO_FATAL_FAILURE(run("h.khand"));
  EXPECT_FALSE(f.view.save);  // the change comes after the wait
  ASSERT_TRUE(PumpEventsUntil([&] { return f.view.save; }, 8000))
      << "Save was not enabled by the later change";
  SaveEntry(f.app);
  const auto e = entries();
  EXPECT_EQ(e.at("h.khand"), "replaced by test_editor\n");
  EXPECT_EQ(e.at("i.txt"), "india\n");
}

// The editor keeps the earlier entry and saves it after a later run: the
// question on quitting writes that save into the archive.
TEST_F(EndToEnd, AnEarlierEntrySavedAfterALaterRunIsWrittenBackOnQuit) {
  ASSERT_NO_FATAL_FAILURE(open({{"h.khand", "hotel\n"}, {"k.kkeep", "kilo\n"}}));
  ASSERT_NO_FATAL_FAILURE(run("h.khand"));  // its save comes two seconds later
  ASSERT_NO_FATAL_FAILURE(run("k.kkeep"));
  ASSERT_TRUE(PumpEventsUntil([&] { return f.view.save; }, 8000)) << "the later save of h.khand was not seen";
  f.dialogs.answers = {kMsgYes};
  EXPECT_EQ(OfferWriteBack(f.app), WriteBackOffer::GoOn);
  EXPECT_EQ(f.dialogs.texts(), QStringList{QStringLiteral("ファイルが更新されています\r\n保存しますか")});
  const auto e = entries();
  EXPECT_EQ(e.at("h.khand"), "replaced by test_editor\n");
  EXPECT_EQ(e.at("k.kkeep"), "kilo\n");
}

TEST_F(EndToEnd, NameWithBlanksAndJapaneseRunsAndWritesBack) {
  const std::string name = "メモ 帳 $1.kspc";
  ASSERT_NO_FATAL_FAILURE(open({{name, "memo\n"}, {"other.txt", "other\n"}}));
  ASSERT_NO_FATAL_FAILURE(run(name));
  const QStringList starts = TakeEditorStarts();
  ASSERT_EQ(starts.size(), 1);
  EXPECT_EQ(starts[0], st.TempDir.chopped(1) + "|append|" + FolderOf(LastExtracted(st)) + QString::fromStdString(name));
  SaveEntry(f.app);
  EXPECT_TRUE(f.dialogs.boxes.empty());
  // lhasa writes the stored (Shift_JIS) bytes as the name; find it by content.
  int found = 0;
  for (const auto& [path, content] : entries()) {
    if (path == "other.txt")
      EXPECT_EQ(content, "other\n");
    else if (content == "memo\n" + kEdited)
      ++found;
  }
  EXPECT_EQ(found, 1);
}

TEST_F(EndToEnd, CommandLineLaunchWithSeveralEntriesRestoresTheWindow) {
  ASSERT_NO_FATAL_FAILURE(open({{"a.kapp", "alpha\n"}, {"b.txt", "bravo\n"}}));
  f.view.state = S::Minimized;
  f.view.stateChanges.clear();
  OpenFromCommandLine(f.app);
  EXPECT_EQ(f.view.stateChanges, std::vector<S>{S::Normal});
  EXPECT_TRUE(TakeEditorStarts().isEmpty());
}

TEST_F(EndToEnd, CommandLineLaunchWithAHandOffEditorTakesTheLaterSave) {
  ASSERT_NO_FATAL_FAILURE(open({{"h.khand", "hotel\n"}}));
  f.view.state = S::Minimized;
  f.view.stateChanges.clear();
  EXPECT_NO_THROW(OpenFromCommandLine(f.app)) << "the launch ended before the editor saved";
  EXPECT_EQ(f.view.stateChanges, std::vector<S>{S::Normal});
  ASSERT_TRUE(PumpEventsUntil([&] { return f.view.save; }, 8000)) << "Save was not enabled by the later save";
  SaveEntry(f.app);  // the user presses 保存
  EXPECT_TRUE(f.dialogs.boxes.empty()) << f.dialogs.texts().join("|").toStdString();
  EXPECT_EQ(entries().at("h.khand"), "replaced by test_editor\n");
}

// Starts a portable copy of the program (its settings file beside it) on
// the archive, so that its folder, settings and work folder are this
// test's own.
class Launched : public EndToEnd {
 protected:
  QProcess kobune;
  void start() {
    const std::string program = dir.file("prog/kobune");
    fs::create_directories(dir.file("prog"));
    fs::copy_file(KOBUNE_PATH, program);
    dir.write("prog/kobune.INI", "");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Under an X server of the test's own the program shows its window there.
    if (env.value("QT_QPA_PLATFORM") != "xcb") env.insert("QT_QPA_PLATFORM", "offscreen");
    kobune.setProcessEnvironment(env);
    kobune.setProcessChannelMode(QProcess::ForwardedChannels);
    kobune.start(QString::fromStdString(program), {QString::fromStdString(archive)});
    ASSERT_TRUE(kobune.waitForStarted(5000));
  }
  void TearDown() override {
    if (kobune.state() != QProcess::NotRunning) {
      kobune.kill();
      kobune.waitForFinished();
    }
    EndToEnd::TearDown();
  }
};

TEST_F(Launched, OneEntryRunsWritesBackAndEnds) {
  ASSERT_TRUE(MakeArchive(archive, {{"only.kapp", "solo\n"}}));
  ASSERT_NO_FATAL_FAILURE(start());
  // A question or a restored window would keep it running.
  ASSERT_TRUE(kobune.waitForFinished(20000)) << "kobune did not end by itself";
  EXPECT_EQ(kobune.exitStatus(), QProcess::NormalExit);
  const QStringList starts = TakeEditorStarts();
  ASSERT_EQ(starts.size(), 1);
  EXPECT_TRUE(starts[0].startsWith(QString::fromStdString(dir.file("prog/temp|append|"))));
  EXPECT_EQ(entries().at("only.kapp"), "solo\n" + kEdited);
}

TEST_F(Launched, AViewerThatChangesNothingEndsTheProgramSoonAfter) {
  ASSERT_TRUE(MakeArchive(archive, {{"only.kview", "look\n"}}));
  const std::string before = testing_support::readFile(archive);
  ASSERT_NO_FATAL_FAILURE(start());
  // The viewer runs three seconds; a window left open would keep KOBUNE.
  ASSERT_TRUE(kobune.waitForFinished(15000)) << "kobune stayed after the viewer ended";
  EXPECT_EQ(kobune.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(TakeEditorStarts().size(), 1);
  EXPECT_EQ(testing_support::readFile(archive), before);
}

TEST_F(Launched, AHandOffEditorKeepsTheProgramRunningUntilItSaved) {
  ASSERT_TRUE(MakeArchive(archive, {{"only.khand", "solo\n"}}));
  ASSERT_NO_FATAL_FAILURE(start());
  // The editor ends at once; its child saves two seconds later. A launch
  // that ended with the editor would be gone by then.
  const QString extracted = QString::fromStdString(dir.file("prog/temp/1/only.khand"));
  ASSERT_TRUE(PumpEventsUntil(
      [&] {
        QFile file(extracted);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "replaced by test_editor\n";
      },
      15000))
      << "the editor's child did not save";
  EXPECT_EQ(kobune.state(), QProcess::Running) << "kobune ended before the edit was saved";
  EXPECT_EQ(TakeEditorStarts().size(), 1);
}

TEST_F(Launched, SeveralEntriesKeepTheProgramRunning) {
  ASSERT_TRUE(MakeArchive(archive, {{"a.kapp", "alpha\n"}, {"b.kapp", "bravo\n"}}));
  const std::string before = testing_support::readFile(archive);
  // A second start on the same archive is answered only by a KOBUNE that
  // got past its start and turns its event loop: one that ended instead
  // would leave the second start running as the only instance. The socket
  // of an instance an earlier test killed would be no sign of this one.
  const std::string socket = desktop.root + "/runtime/kobune.socket";
  fs::remove(socket);
  ASSERT_NO_FATAL_FAILURE(start());
  // waitForFinished(0) looks at the child now; state() alone may be stale.
  const auto running = [&] { return !kobune.waitForFinished(0) && kobune.state() == QProcess::Running; };
  ASSERT_TRUE(PumpEventsUntil([&] { return fs::exists(socket) || !running(); }, 20000));
  ASSERT_TRUE(running()) << "kobune ended although the user has a choice to make";
  // A first still starting (under load, longer than a later start waits
  // for its answer) leaves that start saying so: ask again until one is
  // answered.
  bool answered = false;
  QElapsedTimer clock;
  clock.start();
  while (!answered && clock.elapsed() < 45000) {
    QProcess second;
    second.setProcessEnvironment(kobune.processEnvironment());
    second.start(kobune.program(), kobune.arguments());
    answered = second.waitForFinished(10000) && second.exitStatus() == QProcess::NormalExit &&
               second.exitCode() == 0 && !second.readAllStandardError().contains("does not answer");
    if (second.state() != QProcess::NotRunning) second.kill(), second.waitForFinished();
  }
  ASSERT_TRUE(answered) << "no second start was handed to the first";
  EXPECT_TRUE(running()) << "kobune ended although the user has a choice to make";
  EXPECT_TRUE(TakeEditorStarts().isEmpty());
  EXPECT_EQ(testing_support::readFile(archive), before);
}

}  // namespace
