// One instance per user, with real processes: a later start raises the
// running one and ends; crashes and simultaneous starts leave one instance.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <memory>
#include <vector>

#include "tests/support/temp_dir.h"

using testing_support::TempDir;

namespace {

class Instance {
 public:
  Instance(const std::string& folder, QStringList options) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(SHELL_HELPER_PATH, QStringList{"instance", QString::fromStdString(folder)} + options);
  }
  ~Instance() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(2000);
    }
  }
  // The next line the helper prints, or "" when none comes in time.
  QString line(int ms = 8000) {
    while (!process_.canReadLine() && process_.waitForReadyRead(ms)) {
    }
    return QString::fromUtf8(process_.readLine()).trimmed();
  }
  bool finished(int ms = 8000) { return process_.waitForFinished(ms) && process_.exitCode() == 0; }
  void crash() {
    process_.kill();
    process_.waitForFinished(2000);
  }

 private:
  QProcess process_;
};

TEST(SingleInstance, LaterStartRaisesTheMinimizedMainWindowAndEnds) {
  TempDir dir;
  Instance first(dir.path(), {"--minimized"});
  ASSERT_EQ(first.line(), "first");
  Instance second(dir.path(), {});
  EXPECT_EQ(second.line(), "handed-over");
  EXPECT_TRUE(second.finished());
  EXPECT_EQ(first.line(), "raised main minimized=0");
  EXPECT_TRUE(first.finished());
}

TEST(SingleInstance, AnOpenDialogIsTheWindowRaised) {
  TempDir dir;
  Instance first(dir.path(), {"--dialog"});
  ASSERT_EQ(first.line(), "first");
  Instance second(dir.path(), {});
  EXPECT_EQ(second.line(), "handed-over");
  EXPECT_EQ(first.line(), "raised dialog minimized=0");
}

TEST(SingleInstance, SocketAndLockOfACrashedInstanceDoNotStopANewStart) {
  TempDir dir;
  {
    Instance crashed(dir.path(), {});
    ASSERT_EQ(crashed.line(), "first");
    crashed.crash();
  }
  struct stat s;
  ASSERT_EQ(stat(dir.file("kobune.socket").c_str(), &s), 0) << "the crash should leave its socket behind";
  Instance next(dir.path(), {"--hold", "200"});
  EXPECT_EQ(next.line(), "first");
  EXPECT_EQ(next.line(), "timeout");
}

TEST(SingleInstance, SimultaneousStartsLeaveExactlyOne) {
  TempDir dir;
  constexpr int kStarts = 4;
  std::vector<std::unique_ptr<Instance>> starts;
  for (int i = 0; i < kStarts; ++i)
    starts.push_back(
        std::make_unique<Instance>(dir.path(), QStringList{"--serve", QString::number(kStarts - 1)}));
  int firsts = 0, handed = 0;
  for (auto& start : starts) {
    const QString claim = start->line();
    firsts += claim == "first";
    handed += claim == "handed-over";
  }
  EXPECT_EQ(firsts, 1);
  EXPECT_EQ(handed, kStarts - 1);
  for (auto& start : starts) EXPECT_TRUE(start->finished());
}

TEST(SingleInstance, ABusyInstanceStillEndsTheLaterStart) {
  TempDir dir;
  Instance first(dir.path(), {"--busy", "--hold", "100"});
  ASSERT_EQ(first.line(), "first");
  Instance second(dir.path(), {});
  EXPECT_EQ(second.line(), "busy") << "never a second instance beside a running one";
  EXPECT_TRUE(second.finished());
}

TEST(SingleInstance, NoUsableFolderMeansAnOrdinaryStart) {
  SingleInstance single("/nonexistent/kobune-test");
  EXPECT_EQ(single.ClaimInstance(), SingleInstance::Claim::Unchecked);
}

}  // namespace
