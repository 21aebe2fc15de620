// Where the program lives, with a real executable copied into folders the
// test makes: beside itself when that folder is writable, in the per-user
// data folder when not; the work folder made and current either way.
#include "app/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "tests/support/temp_dir.h"

using testing_support::haveProgram;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs the helper's "env" mode from exe; dropped to nobody when asked.
QMap<QString, QString> runEnv(const std::string& exe, const std::string& dataHome, bool asNobody = false) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", QString::fromStdString(dataHome));
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (asNobody)
    p.start("setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", QString::fromStdString(exe), "env"});
  else
    p.start(QString::fromStdString(exe), {"env"});
  p.waitForFinished(20000);
  QMap<QString, QString> out;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    out.insert(line.section('=', 0, 0), line.section('=', 1));
  return out;
}

std::string copyHelper(const TempDir& dir, const std::string& folder, const std::string& name) {
  fs::create_directories(dir.file(folder));
  const std::string exe = dir.file(folder + "/" + name);
  fs::copy_file(SHELL_HELPER_PATH, exe);
  return exe;
}

QString canonical(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).canonicalFilePath();
}

TEST(Environment, WritableProgramFolderHoldsEverything) {
  TempDir dir;
  const std::string exe = copyHelper(dir, "tools", "KOBUNE");
  dir.write("tools/KOBUNE.INI", "[KOBUNE]\nDelFile= 1\nFileSave=0\n");
  const QString appDir = canonical(dir.file("tools")) + "/";
  for (int start = 0; start < 2; ++start) {  // the second finds the work folder made
    const auto env = runEnv(exe, dir.file("data"));
    EXPECT_EQ(env["AppDir"], appDir);
    EXPECT_EQ(env["TempDir"], appDir + "temp/");
    EXPECT_EQ(env["TempPattern"], appDir + "temp/*");
    EXPECT_EQ(env["ExeName"], "KOBUNE");
    EXPECT_EQ(env["IniPath"], appDir + "KOBUNE.INI");
    EXPECT_EQ(env["Current"], appDir + "temp/");
    EXPECT_EQ(env["Settings"], "1 1 0");
  }
  EXPECT_FALSE(fs::exists(dir.file("data"))) << "the data folder is not used in portable use";
}

TEST(Environment, SymbolicLinkLeadsToTheRealFolder) {
  TempDir dir;
  copyHelper(dir, "opt/kobune", "kobune");
  fs::create_directories(dir.file("bin"));
  fs::create_symlink(dir.file("opt/kobune/kobune"), dir.file("bin/kb"));
  const auto env = runEnv(dir.file("bin/kb"), dir.file("data"));
  EXPECT_EQ(env["AppDir"], canonical(dir.file("opt/kobune")) + "/");
  EXPECT_EQ(env["ExeName"], "kobune");
  EXPECT_EQ(env["Settings"], "0 1 1") << "no settings file: the defaults";
}

TEST(Environment, ReadOnlyProgramFolderMovesToTheDataFolder) {
  // root may write anywhere; the start then runs as nobody.
  const bool asNobody = geteuid() == 0;
  if (asNobody && !haveProgram("setpriv")) GTEST_SKIP() << "setpriv (util-linux) is needed to drop root";
  TempDir dir;
  const std::string exe = copyHelper(dir, "usr/bin", "kobune");
  fs::create_directories(dir.file("data"));
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(dir.file("usr/bin"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
  fs::permissions(dir.file("data"), fs::perms::all);
  const auto env = runEnv(exe, dir.file("data"), asNobody);
  const QString appDir = canonical(dir.file("data")) + "/kobune/";
  EXPECT_EQ(env["AppDir"], appDir);
  EXPECT_EQ(env["IniPath"], appDir + "kobune.INI");
  EXPECT_EQ(env["Current"], appDir + "temp/");
  EXPECT_TRUE(fs::is_directory(dir.file("data/kobune/temp")));
  EXPECT_FALSE(fs::exists(dir.file("usr/bin/temp")));
}

}  // namespace
