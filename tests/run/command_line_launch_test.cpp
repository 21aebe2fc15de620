// The command-line launch, with the real listing over a scripted archiver.
#include <gtest/gtest.h>

#include <QFile>

#include "app/command_line_launch.h"
#include "app/quit_program.h"
#include "run/change_test.h"
#include "tests/run/run_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using S = MainView::WindowState;

class LaunchTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  RunFixture f{dir.path()};
  AppState& st = f.app.st;
  QString arch = QString::fromStdString(dir.file("a.lzh"));
  void SetUp() override {
    f.view.state = S::Minimized;
    st.ArchivePath = arch;
  }
  // Runs the launch; true when it ended the process.
  bool launch() {
    try {
      OpenFromCommandLine(f.app);
    } catch (const ProcessEnded&) {
      return true;
    }
    return false;
  }
};

TEST_F(LaunchTest, OneUnchangedEntryShowsTheWindowAndTakesALaterEdit) {
  // The program ended at once, leaving the file as extracted (it handed the
  // file on); the edit comes later, and Quit asks about it.
  f.archiver.archives[arch] = {{"only.txt", "data"}};
  EXPECT_FALSE(launch());
  EXPECT_EQ(f.processes.waits, 1);
  EXPECT_EQ(f.view.index, 0);
  EXPECT_EQ(f.archiver.commands.size(), 1);  // the extraction only
  EXPECT_EQ(f.view.stateChanges, std::vector<S>{S::Normal});
  EXPECT_TRUE(f.dialogs.boxes.empty());
  EXPECT_EQ(f.exiter.calls, 0);

  EditLater(st, " edited");
  ASSERT_TRUE(PumpEventsUntil([&] { return f.view.save; }, 8000)) << "the file is no longer watched";
  f.dialogs.answers = {kMsgYes};
  EXPECT_THROW(QuitProgram(f.app), ProcessEnded);
  ASSERT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.dialogs.boxes[0].style, kMsgQuestion);
  EXPECT_EQ(f.archiver.entry(arch, "only.txt"), "data edited");
}

// A viewer (or an editor closed without a change) that ran a while: the
// user has read the file, and the launch ends as after a write-back. Only a
// program that ended at once counts as a hand-off.
TEST_F(LaunchTest, AViewerThatRanAWhileAndChangedNothingEndsTheLaunch) {
  struct Case {
    qint64 ranMs;
    bool ends;
  } cases[] = {{3000, true}, {1000, true}, {999, false}, {0, false}};
  for (const Case& c : cases) {
    RunFixture g{dir.path() + "/" + std::to_string(c.ranMs)};
    g.view.state = S::Minimized;
    g.app.st.ArchivePath = arch;
    g.archiver.archives[arch] = {{"only.txt", "data"}};
    g.processes.ranMs = c.ranMs;
    bool ended = false;
    try {
      OpenFromCommandLine(g.app);
    } catch (const ProcessEnded&) {
      ended = true;
    }
    EXPECT_EQ(ended, c.ends) << c.ranMs;
    EXPECT_EQ(g.view.stateChanges, c.ends ? std::vector<S>{} : std::vector<S>{S::Normal}) << c.ranMs;
    EXPECT_EQ(g.archiver.commands.size(), 1) << "nothing written back";
    EXPECT_TRUE(g.dialogs.boxes.empty());
  }
}

// An edit left by an earlier start, of another archive: the launch writes
// back only its own file without a question; the earlier edit is never
// written unasked. Closing the question about it unanswered shows the
// window instead of running.
TEST_F(LaunchTest, AnEarlierStartsEditIsNeitherWrittenNorDroppedUnasked) {
  const QString other = QString::fromStdString(dir.file("other.lzh"));
  f.archiver.archives[other] = {{"memo.txt", "memo"}};
  f.archiver.archives[arch] = {{"only.txt", "data"}};
  ExtractedFile earlier;
  earlier.Path = QString::fromStdString(dir.write("temp/5/memo.txt", "memo edited"));
  earlier.Archive = other;
  earlier.Entry = "memo.txt";
  earlier.Time = 1;
  st.Extracted.push_back(earlier);

  st.FileSave = 1;
  f.dialogs.answers = {kMsgCancel};
  EXPECT_FALSE(launch());
  EXPECT_EQ(f.view.stateChanges, std::vector<S>{S::Normal});
  EXPECT_EQ(f.processes.waits, 0);

  f.view.state = S::Minimized;
  f.view.stateChanges.clear();
  st.FileSave = 0;
  f.processes.program = [&] { EditLater(st, " edited"); };
  EXPECT_TRUE(launch());
  EXPECT_EQ(f.archiver.entry(arch, "only.txt"), "data edited");
  EXPECT_EQ(f.archiver.entry(other, "memo.txt"), "memo") << "written back unasked";
  EXPECT_TRUE(ExtractedFileChanged(st, st.Extracted.front())) << "still pending for the next start";
}

TEST_F(LaunchTest, AFailedWriteBackShowsTheWindowInsteadOfEnding) {
  f.archiver.archives[arch] = {{"only.txt", "data"}};
  f.processes.program = [&] {
    EditLater(st, " edited");
    f.archiver.failWith = -10;
  };
  EXPECT_FALSE(launch());
  EXPECT_EQ(f.dialogs.boxes.size(), 1u);  // the write-back's failure
  EXPECT_EQ(f.view.stateChanges, std::vector<S>{S::Normal});
  EXPECT_TRUE(AnyWriteBackPending(st)) << "the edit must stay pending";
}

TEST_F(LaunchTest, OneChangedEntryIsWrittenBackWithoutAQuestion) {
  f.archiver.archives[arch] = {{"only.txt", "data"}};
  for (int fileSave : {0, 1}) {
    st.FileSave = fileSave;
    f.archiver.archives[arch] = {{"only.txt", "data"}};
    f.processes.program = [&] { EditLater(st, " edited"); };
    EXPECT_TRUE(launch());
    EXPECT_EQ(f.archiver.entry(arch, "only.txt"), "data edited");
    EXPECT_TRUE(f.dialogs.boxes.empty());
  }
}

TEST_F(LaunchTest, RestoredWindowDuringTheWaitCarriesOn) {
  f.archiver.archives[arch] = {{"only.txt", "data"}};
  f.processes.program = [&] {
    EditLater(st, " edited");
    f.view.state = S::Normal;  // the user restored the window
  };
  EXPECT_FALSE(launch());
  EXPECT_EQ(f.archiver.entry(arch, "only.txt"), "data");  // Save is the user's now
}

TEST_F(LaunchTest, SeveralNoneOrUnreadableRestoreTheWindow) {
  struct Case {
    const char* what;
    FakeArchiver::Entries entries;
    bool exists;
  } cases[] = {
      {"several", {{"a.txt", "a"}, {"b.txt", "b"}}, true},
      {"none", {}, true},
      {"unreadable", {}, false},
  };
  for (const Case& c : cases) {
    f.archiver.archives.clear();
    if (c.exists) f.archiver.archives[arch] = c.entries;
    f.view.state = S::Minimized;
    f.view.stateChanges.clear();
    EXPECT_FALSE(launch()) << c.what;
    EXPECT_EQ(f.view.stateChanges, std::vector<S>{S::Normal}) << c.what;
    EXPECT_EQ(f.processes.waits, 0) << c.what;
  }
}

TEST_F(LaunchTest, ADamagedSingleEntryArchiveIsShownNotRun) {
  f.archiver.archives[arch] = {{"only.txt", "data"}};
  f.archiver.damageAtEnd = -6;
  EXPECT_FALSE(launch());
  EXPECT_EQ(f.view.stateChanges, std::vector<S>{S::Normal});
  EXPECT_EQ(f.view.items, QStringList{"only.txt"});
  EXPECT_EQ(f.processes.waits, 0);
  EXPECT_EQ(f.dialogs.boxes.size(), 1u);  // the read failure with its reason
}

TEST_F(LaunchTest, FailedStartStillEndsTheLaunch) {
  f.archiver.archives[arch] = {{"only.txt", "data"}};
  f.association.result = 31;
  EXPECT_TRUE(launch());
  EXPECT_EQ(f.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.archiver.commands.size(), 1);
}

}  // namespace
