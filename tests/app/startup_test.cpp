// The program itself, started twice: the second start hands over before it
// has touched a work folder or a settings file; the end of the session
// stores the first one's position. Under the POSIX locale it opens an
// archive with a Japanese name.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/archive/level0_archive.h"
#include "tests/support/temp_dir.h"

using testing_support::readFile;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QThread::msleep(20);
  }
  return true;
}

// A copy of the program in a folder of the test's own; portable when a
// settings file is to stand beside it, the per-user folders are the test's
// own either way.
struct Program {
  QProcess process;
  Program(const TempDir& dir, const std::string& folder, bool portable) {
    fs::create_directories(dir.file(folder));
    const std::string exe = dir.file(folder + "/kobune");
    fs::copy_file(KOBUNE_PATH, exe);
    if (portable) dir.write(folder + "/kobune.INI", "");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.file("run")));
    env.insert("HOME", QString::fromStdString(dir.file("home")));
    env.insert("XDG_DATA_HOME", QString::fromStdString(dir.file("home/data")));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.file("home/config")));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(exe), {});
    process.waitForStarted(5000);
  }
  ~Program() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(2000);
    }
  }
};

TEST(Startup, SecondStartHandsOverBeforeTouchingAnything) {
  TempDir dir;
  fs::create_directories(dir.file("run"));
  fs::permissions(dir.file("run"), fs::perms::owner_all);
  Program first(dir, "a", true);
  ASSERT_TRUE(waitFor([&] {
    return fs::exists(dir.file("a/temp")) && fs::exists(dir.file("run/kobune.socket"));
  })) << "the first start made its work folder and listens";

  Program second(dir, "b", false);
  ASSERT_TRUE(second.process.waitForFinished(10000));
  EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process.exitCode(), 0);
  EXPECT_FALSE(fs::exists(dir.file("b/temp")));
  EXPECT_FALSE(fs::exists(dir.file("b/kobune.INI")));
  EXPECT_FALSE(fs::exists(dir.file("home"))) << "nor a per-user folder";
  EXPECT_EQ(first.process.state(), QProcess::Running);

  // The session ends: the position is stored, no question keeps it open.
  ::kill(static_cast<pid_t>(first.process.processId()), SIGTERM);
  ASSERT_TRUE(first.process.waitForFinished(10000));
  EXPECT_EQ(first.process.exitCode(), 0);
  EXPECT_EQ(readFile(dir.file("a/kobune.INI")), "[MainForm]\nTop= 3105\nLeft= 2700\n");
}

// Runs the program once with the environment given on top of a minimal
// one (no display, no platform, HOME in the test's folder) and waits.
struct Outcome {
  int exitCode = -1;
  bool crashed = false;
  std::string out, err;
};

Outcome runOnce(const TempDir& dir, const QStringList& args, const QStringList& extraEnv) {
  QProcessEnvironment env;
  env.insert("PATH", "/usr/bin:/bin");
  env.insert("HOME", QString::fromStdString(dir.file("home")));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.file("run")));
  for (const QString& pair : extraEnv) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(KOBUNE_PATH, args);
  Outcome r;
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished();
  }
  r.crashed = p.exitStatus() != QProcess::NormalExit;
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

// An X display number that no server holds on this machine.
QString unusedDisplay() {
  for (int n = 900; n < 1000; ++n)
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      return ":" + QString::number(n);
  return ":999";
}

TEST(Startup, AnswersHelpAndVersionWithoutADisplay) {
  TempDir dir;
  fs::create_directories(dir.file("run"));
  fs::permissions(dir.file("run"), fs::perms::owner_all);
  struct Case {
    const char* arg;
    const char* firstLine;  // a prefix of the output's first line
  };
  const std::string version = "KOBUNE " + std::to_string(KOBUNE_VERSION_MAJOR) + "." +
                              std::to_string(KOBUNE_VERSION_MINOR) + "." + std::to_string(KOBUNE_VERSION_PATCH) +
                              "\n";
  const Case cases[] = {{"--help", "usage: kobune [ARCHIVE]\n"}, {"--version", version.c_str()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const Outcome r = runOnce(dir, {c.arg}, {});
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind(c.firstLine, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(fs::exists(dir.file("home"))) << "a question touches no file";
}

TEST(Startup, WithoutADisplayPrintsOneLineAndEnds) {
  TempDir dir;
  fs::create_directories(dir.file("run"));
  fs::permissions(dir.file("run"), fs::perms::owner_all);
  const QString display = unusedDisplay();
  struct Case {
    QStringList env;
    std::string names;  // what the line must name
  };
  const Case cases[] = {
      {{}, "neither DISPLAY nor WAYLAND_DISPLAY"},
      {{"DISPLAY=" + display}, "DISPLAY=" + display.toStdString()},  // a display no server holds
      {{"QT_QPA_PLATFORM=nosuchplatform"}, "QT_QPA_PLATFORM=nosuchplatform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    const Outcome r = runOnce(dir, {}, c.env);
    EXPECT_FALSE(r.crashed) << "Qt's abort() was not caught";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kobune: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.file("home"))) << "a start without a display touches no file";
}

// No locale at all (LC_ALL=C, nothing else set): the archive's Japanese
// path from the command line opens, and the settings file stores it as it
// is.
TEST(Startup, OpensAJapaneseNamedArchiveUnderThePosixLocale) {
  TempDir dir;
  fs::create_directories(dir.file("run"));
  fs::permissions(dir.file("run"), fs::perms::owner_all);
  fs::create_directories(dir.file("app"));
  fs::copy_file(KOBUNE_PATH, dir.file("app/kobune"));
  dir.write("app/kobune.INI", "");
  const std::string archive = dir.file("日本語の書庫.lzh");
  level0::write(archive, {{"\x95\x5C.txt", "hyou"}});  // 表.txt, a 0x5C trail byte
  QProcessEnvironment env;
  env.insert("PATH", "/usr/bin:/bin");
  env.insert("LC_ALL", "C");
  env.insert("HOME", QString::fromStdString(dir.file("home")));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.file("run")));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QString::fromStdString(dir.file("app/kobune")), {QString::fromStdString(archive)});
  ASSERT_TRUE(p.waitForStarted(10000));
  const bool opened = waitFor(
      [&] {
        return readFile(dir.file("app/kobune.INI")).find("File1=" + archive + "\n") != std::string::npos;
      },
      60000);
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_TRUE(opened) << readFile(dir.file("app/kobune.INI")) << p.readAllStandardError().toStdString();
  EXPECT_EQ(p.exitCode(), 0);
}

}  // namespace
