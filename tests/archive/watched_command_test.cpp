// Archive commands off the event loop: a short one runs with no window
// shown; a long one shows the progress window after half a second with
// what the library reports, the window's events go on meanwhile, and 中止
// stops the command through the library's meter.
#include "archive/watched_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <chrono>
#include <thread>
#include <vector>

#include "archive/archive_command.h"
#include "archive/lzh_library.h"
#include "core/progress_view.h"
#include "tests/archive/qt_print.h"
#include "tests/support/fake_archive_library.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kInterrupted = -12;

class FakeProgress : public ProgressView {
 public:
  struct Update {
    QString entry;
    std::uint64_t done, total;
  };
  std::vector<QString> shown;
  std::vector<Update> updates;
  int hidden = 0;
  bool stopOnFirstBytes = false;
  bool stopWhenShown = false;
  std::function<void()> onUpdate;
  void ShowProgress(const QString& title) override { shown.push_back(title); }
  void SetProgress(const QString& entry, std::uint64_t done, std::uint64_t total) override {
    updates.push_back({entry, done, total});
    if (onUpdate) onUpdate();
  }
  void HideProgress() override { ++hidden; }
  bool StopRequested() const override {
    return (stopWhenShown && !shown.empty()) || (stopOnFirstBytes && !updates.empty() && updates.back().done > 0);
  }
};

struct Watched {
  FakeApp f;
  FakeArchiveLibrary lib;
  FakeProgress progress;
  Watched() {
    f.app.lib = &lib;
    f.app.progress = &progress;
    lib.anyThread = true;
  }
};

TEST(WatchedCommand, AShortCommandShowsNoProgressAndGivesItsResult) {
  Watched w;
  w.lib.unlhaResult = -7;
  w.lib.unlhaOutput = "entry: broken";
  EXPECT_EQ(RunArchiveCommand(w.f.app, QStringLiteral("t x.lzh")), -7);
  EXPECT_EQ(w.f.app.st.CommandOutput, "entry: broken");
  EXPECT_TRUE(w.progress.shown.empty());
  EXPECT_EQ(w.progress.hidden, 0);
  EXPECT_FALSE(w.f.app.st.CommandRunning);
  EXPECT_FALSE(w.f.view.blocked);
}

TEST(WatchedCommand, ALongCommandShowsProgressAfterHalfASecondAndStopsOnRequest) {
  Watched w;
  QElapsedTimer clock;
  clock.start();
  qint64 firstShownAt = -1;
  bool runningSeen = false, blockedSeen = false;
  w.progress.stopOnFirstBytes = true;
  w.progress.onUpdate = [&] {
    if (firstShownAt < 0) firstShownAt = clock.elapsed();
    runningSeen = w.f.app.st.CommandRunning;
    blockedSeen = w.f.view.blocked;
  };
  // A 1 GB extraction that goes on until it is stopped, with a bound.
  w.lib.onMetered = [](FakeMeter& m) {
    m.total = 1ull << 30;
    m.setEntry(QStringLiteral("大きい/ファイル.bin"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!m.stopped && m.done < m.total && std::chrono::steady_clock::now() < until) {
      m.done += 1 << 20;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return m.stopped ? kInterrupted : 0;
  };
  EXPECT_EQ(RunArchiveCommand(w.f.app, QStringLiteral("e big.lzh out/")), kInterrupted);
  ASSERT_EQ(w.progress.shown, std::vector<QString>{QStringLiteral("展開しています")});
  EXPECT_GE(firstShownAt, kProgressDelayMs);
  ASSERT_FALSE(w.progress.updates.empty());
  const FakeProgress::Update& last = w.progress.updates.back();
  EXPECT_EQ(last.entry, QStringLiteral("大きい/ファイル.bin"));
  EXPECT_EQ(last.total, 1ull << 30);
  EXPECT_GT(last.done, 0u);
  EXPECT_LT(last.done, 1ull << 30) << "stopped before the end";
  EXPECT_EQ(w.progress.hidden, 1);
  EXPECT_GT(w.f.view.doEventsCalls, 0) << "the window's events went on";
  EXPECT_TRUE(runningSeen);
  EXPECT_TRUE(blockedSeen);
  EXPECT_FALSE(w.f.app.st.CommandRunning);
  EXPECT_FALSE(w.f.view.blocked);
}

TEST(WatchedCommand, ALibraryBoundToTheWindowsThreadIsCalledThere) {
  Watched w;
  w.lib.anyThread = false;
  const std::thread::id here = std::this_thread::get_id();
  std::thread::id calledOn;
  w.lib.onCommand = [&](const QByteArray&) { calledOn = std::this_thread::get_id(); };
  EXPECT_EQ(RunArchiveCommand(w.f.app, QStringLiteral("d x.lzh a")), 0);
  EXPECT_EQ(calledOn, here);
  EXPECT_EQ(w.f.view.doEventsCalls, 0);
}

// Another program holds a lock on the archive: the rewrite waits for it off
// the event loop, the progress window shows, and 中止 ends the wait at once
// with the archive as it was.
TEST(WatchedCommand, AWaitForALockKeepsTheWindowTurningAndStopsOnRequest) {
  testing_support::TempDir dir;
  FakeApp f;
  LzhLibrary lib;
  FakeProgress progress;
  progress.stopWhenShown = true;
  f.app.lib = &lib;
  f.app.progress = &progress;
  const std::string archive = dir.file("locked.lzh");
  ASSERT_EQ(RunArchiveCommand(f.app, QStringLiteral("a %1 %2").arg(QString::fromStdString(archive),
                                                                     QString::fromStdString(dir.write("a.txt", "a")))),
            0);
  const std::string before = testing_support::readFile(archive);
  const int reader = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  const int eventsBefore = f.view.doEventsCalls;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(RunArchiveCommand(f.app, QStringLiteral("d %1 a.txt").arg(QString::fromStdString(archive))), kInterrupted);
  EXPECT_LT(clock.elapsed(), 8000) << "the stop did not end the wait";
  ::close(reader);
  EXPECT_EQ(progress.shown.size(), 1u);
  EXPECT_GT(f.view.doEventsCalls, eventsBefore + 10) << "the window's events stopped during the wait";
  EXPECT_TRUE(testing_support::readFile(archive) == before) << "the archive changed";
}

TEST(WatchedCommand, TheTitleSaysWhatRuns) {
  EXPECT_EQ(ProgressTitle(QStringLiteral("e a.lzh d/")), QStringLiteral("展開しています"));
  EXPECT_EQ(ProgressTitle(QStringLiteral("t a.lzh")), QStringLiteral("検査しています"));
  EXPECT_EQ(ProgressTitle(QStringLiteral("a -r a.lzh f")), QStringLiteral("圧縮しています"));
  EXPECT_EQ(ProgressTitle(QStringLiteral("f a.lzh d/ n")), QStringLiteral("書庫を書き換えています"));
}

}  // namespace
