// One instance per user, with real processes: a later start raises the
// running one and ends; crashes and simultaneous starts leave one instance.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/temp_dir.h"

using testing_support::TempDir;
namespace fs = std::filesystem;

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
  // The next line the helper prints, or "" when none comes in time (a
  // bound a loaded machine keeps to).
  QString line(int ms = 30000) {
    while (!process_.canReadLine() && process_.waitForReadyRead(ms)) {
    }
    return QString::fromUtf8(process_.readLine()).trimmed();
  }
  bool finished(int ms = 30000) { return process_.waitForFinished(ms) && process_.exitCode() == 0; }
  void crash() {
    process_.kill();
    process_.waitForFinished(2000);
  }

 private:
  QProcess process_;
};

// A later start raises the running instance's window, the main window out
// of its minimized state or the dialog open over it, and ends; the first
// one goes on.
TEST(SingleInstance, LaterStartRaisesTheWindowShownAndEnds) {
  struct Case {
    QString shown;   // the first instance's option
    QString raised;  // what it then says
  } cases[] = {
      {"--minimized", "raised main minimized=0"},
      {"--dialog", "raised dialog minimized=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    TempDir dir;
    Instance first(dir.path(), {c.shown});
    ASSERT_EQ(first.line(), "first");
    Instance second(dir.path(), {});
    EXPECT_EQ(second.line(), "handed-over");
    EXPECT_TRUE(second.finished());
    EXPECT_EQ(first.line(), c.raised);
    EXPECT_TRUE(first.finished());
  }
}

TEST(SingleInstance, LaterStartHandsItsArchiveOver) {
  // Names with blanks, Japanese, a percent sign and a line break, which
  // the one-line request must carry unchanged.
  const QStringList paths = {"/data/a.lzh", "/my data/日本語 書庫.lzh", "/odd/100% done.lzh",
                             "/odd/line\nbreak.lzh"};
  TempDir dir;
  Instance first(dir.path(), {"--serve", QString::number(paths.size() + 1)});
  ASSERT_EQ(first.line(), "first");
  for (const QString& path : paths) {
    Instance second(dir.path(), {"--open", path});
    EXPECT_EQ(second.line(), "handed-over") << path.toStdString();
    EXPECT_TRUE(second.finished());
    EXPECT_EQ(first.line(), "raised main minimized=0");
    EXPECT_EQ(first.line(), "open " + QString(path).replace('\n', "\\n"));
  }
  // A start without an archive only raises the window.
  Instance plain(dir.path(), {});
  EXPECT_EQ(plain.line(), "handed-over");
  EXPECT_EQ(first.line(), "raised main minimized=0");
  EXPECT_TRUE(first.finished());
}

TEST(SingleInstance, RequestsThatAreNoneOfOursAreRefused) {
  TempDir dir;
  Instance first(dir.path(), {"--serve", "2"});
  ASSERT_EQ(first.line(), "first");
  struct Case {
    const char* what;
    QByteArray request;
    QStringList printed;  // by the first instance; none for a refused request
  };
  const Case cases[] = {
      {"an absolute path", "open %2Fdata%2Fa.lzh\n", {"raised main minimized=0", "open /data/a.lzh"}},
      {"a relative path, which the running one would take from its own folder", "open a.lzh\n", {}},
      {"a NUL in the path", "open %2Fa%00b.lzh\n", {}},
      {"an unknown request", "quit\n", {}},
      {"no line end within the longest request", QByteArray(20000, 'o'), {}},
      // Taken last, so that a line printed for a refused request shows up
      // here in its place.
      {"no archive", "activate\n", {"raised main minimized=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(dir.file("kobune.socket")));
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(c.request);
    ASSERT_TRUE(socket.waitForBytesWritten(2000));
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(2000)) reply += socket.readAll();
    EXPECT_EQ(reply, c.printed.isEmpty() ? "" : "ok\n");
    for (const QString& line : c.printed) EXPECT_EQ(first.line(), line);
  }
  EXPECT_TRUE(first.finished());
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

// Whoever may write into the instance folder can listen in our place and
// receive the archives this user opens, or remove our socket so that a
// second instance starts beside the first.
TEST(SingleInstance, OnlyAFolderNobodyElseMayWriteToHoldsTheSocket) {
  struct Case {
    const char* what;
    mode_t runtimeMode;  // 0: $XDG_RUNTIME_DIR unset
    bool runtimeTaken;
  };
  const Case cases[] = {
      {"a private runtime folder", 0700, true},
      {"one others may read", 0755, true},
      {"a world-writable runtime folder", 0777, false},
      {"one the group may write to", 0770, false},
      {"none", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    QString runtime;
    if (c.runtimeMode) {
      ::mkdir(dir.file("run").c_str(), 0700);
      ::chmod(dir.file("run").c_str(), c.runtimeMode);
      runtime = QString::fromStdString(dir.file("run"));
    }
    QString refused;
    const QString got = SingleInstance::InstanceFolder(runtime, QString::fromStdString(dir.file("data")), &refused);
    if (c.runtimeTaken) {
      EXPECT_EQ(got, runtime);
      continue;
    }
    // Else a folder of our own below the data folder, made for us alone.
    EXPECT_EQ(got, QString::fromStdString(dir.file("data/kobune/instance")));
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("data/kobune/instance").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(SingleInstance, AnUnsafeFallbackIsRefusedAndSaidWhy) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;  // makes data/kobune/instance
    QString why;
  };
  const std::vector<Case> cases = {
      {"open to others",
       [](const TempDir& d) {
         fs::create_directories(d.file("data/kobune/instance"));
         ::chmod(d.file("data/kobune/instance").c_str(), 0777);
       },
       "is open to other users"},
      {"a link to a private folder",
       [](const TempDir& d) {
         fs::create_directories(d.file("data/kobune"));
         ::mkdir(d.file("private").c_str(), 0700);
         fs::create_directory_symlink(d.file("private"), d.file("data/kobune/instance"));
       },
       "is no folder"},
      {"another user's, when run as root",
       [](const TempDir& d) {
         fs::create_directories(d.file("data/kobune/instance"));
         ::chmod(d.file("data/kobune/instance").c_str(), 0700);
         if (::geteuid() == 0 && ::chown(d.file("data/kobune/instance").c_str(), 65534, 65534) != 0) std::abort();
       },
       ::geteuid() == 0 ? "belongs to another user" : ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir);
    QString refused;
    const QString got = SingleInstance::InstanceFolder(QString(), QString::fromStdString(dir.file("data")), &refused);
    if (c.why.isEmpty()) continue;
    EXPECT_EQ(got, QString());
    EXPECT_EQ(refused, QString::fromStdString(dir.file("data/kobune/instance")) + " " + c.why);
  }
}

TEST(SingleInstance, NoUsableFolderMeansAnOrdinaryStart) {
  SingleInstance single("/nonexistent/kobune-test");
  EXPECT_EQ(single.ClaimInstance(), SingleInstance::Claim::Unchecked);
}

}  // namespace
