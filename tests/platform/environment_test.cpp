// Where the program keeps its files, with a real executable copied into
// folders the test makes: beside itself when its settings file stands
// there (a portable copy), else in the per-user configuration and data
// folders; the work folder made, private and current either way.
#include "app/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/work_folder.h"
#include "tests/support/fakes.h"
#include "tests/support/held_lock.h"
#include "tests/support/temp_dir.h"

using testing_support::readFile;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs the helper's "env" mode from exe with HOME, XDG_DATA_HOME and
// XDG_CONFIG_HOME as given (an empty value is left unset).
QMap<QString, QString> runEnv(const std::string& exe, const std::string& home, const std::string& dataHome,
                              const std::string& configHome) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(home));
  env.remove("XDG_DATA_HOME");
  env.remove("XDG_CONFIG_HOME");
  if (!dataHome.empty()) env.insert("XDG_DATA_HOME", QString::fromStdString(dataHome));
  if (!configHome.empty()) env.insert("XDG_CONFIG_HOME", QString::fromStdString(configHome));
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

fs::perms permsOf(const std::string& path) { return fs::symlink_status(path).permissions(); }

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Environment, SettingsFileBesideTheProgramMakesItPortable) {
  TempDir dir;
  const std::string exe = copyHelper(dir, "tools", "KOBUNE");
  dir.write("tools/KOBUNE.INI", "[KOBUNE]\nDelFile= 1\nFileSave=0\n");
  const QString appDir = canonical(dir.file("tools")) + "/";
  for (int start = 0; start < 2; ++start) {  // the second finds the work folder made
    const auto env = runEnv(exe, dir.file("home"), dir.file("data"), dir.file("config"));
    EXPECT_EQ(env["AppDir"], appDir);
    EXPECT_EQ(env["TempDir"], appDir + "temp/");
    EXPECT_EQ(env["TempPattern"], appDir + "temp/*");
    EXPECT_EQ(env["ExeName"], "KOBUNE");
    EXPECT_EQ(env["IniPath"], appDir + "KOBUNE.INI");
    EXPECT_EQ(env["Current"], appDir + "temp/");
    EXPECT_EQ(env["Settings"], "1 1 0");
  }
  EXPECT_EQ(permsOf(dir.file("tools/temp")), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir.file("data"))) << "the per-user folders are not used in portable use";
  EXPECT_FALSE(fs::exists(dir.file("config")));
  EXPECT_FALSE(fs::exists(dir.file("home")));
}

TEST(Environment, SymbolicLinkLeadsToTheRealFolder) {
  TempDir dir;
  copyHelper(dir, "opt/kobune", "kobune");
  dir.write("opt/kobune/kobune.INI", "");
  fs::create_directories(dir.file("bin"));
  fs::create_symlink(dir.file("opt/kobune/kobune"), dir.file("bin/kb"));
  const auto env = runEnv(dir.file("bin/kb"), dir.file("home"), dir.file("data"), dir.file("config"));
  EXPECT_EQ(env["AppDir"], canonical(dir.file("opt/kobune")) + "/");
  EXPECT_EQ(env["ExeName"], "kobune");
  EXPECT_EQ(env["Settings"], "0 1 1") << "an empty settings file: the defaults";
  EXPECT_FALSE(fs::exists(dir.file("bin/kobune.INI")));
  EXPECT_FALSE(fs::exists(dir.file("bin/temp")));
}

TEST(Environment, WithoutASettingsFileBesideItTheProgramUsesThePerUserFolders) {
  // The program's folder is writable here (and the tests may run as root,
  // who may write anywhere): that alone makes no portable copy.
  TempDir dir;
  struct Case {
    const char* what;
    std::string dataHome, configHome;  // as set; empty: unset
    std::string data, config;          // where the files must go
  };
  const std::string home = dir.file("home");
  const Case cases[] = {
      {"both set", dir.file("xdg/data"), dir.file("xdg/config"), dir.file("xdg/data"),
       dir.file("xdg/config")},
      {"neither set", "", "", home + "/.local/share", home + "/.config"},
      {"relative values are ignored", "rel/data", "rel/config", home + "/.local/share", home + "/.config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.file("xdg"));
    fs::remove_all(home);
    const std::string exe = copyHelper(dir, "usr/bin", "kobune");
    const auto env = runEnv(exe, home, c.dataHome, c.configHome);
    fs::create_directories(c.data);  // so that canonical() resolves a missing folder too
    fs::create_directories(c.config);
    const QString data = canonical(c.data) + "/kobune/";
    EXPECT_EQ(env["AppDir"], data);
    EXPECT_EQ(env["TempDir"], data + "temp/");
    EXPECT_EQ(env["Current"], data + "temp/");
    EXPECT_EQ(env["IniPath"], canonical(c.config) + "/kobune/kobune.INI");
    EXPECT_EQ(permsOf(c.data + "/kobune"), fs::perms::owner_all);
    EXPECT_EQ(permsOf(c.data + "/kobune/temp"), fs::perms::owner_all);
    EXPECT_EQ(permsOf(c.config + "/kobune"), fs::perms::owner_all);
    EXPECT_EQ(entriesOf(dir.file("usr/bin")), std::vector<std::string>{"kobune"})
        << "nothing is written beside the program";
    fs::remove(exe);
  }
}

TEST(Environment, EarlierSettingsFileMovesToTheConfigurationFolderOnce) {
  TempDir dir;
  const std::string exe = copyHelper(dir, "usr/bin", "kobune");
  const std::string earlier = dir.file("data/kobune/kobune.INI");
  const std::string now = dir.file("config/kobune/kobune.INI");
  dir.write("data/kobune/kobune.INI", "[kobune]\nDelFile= 1\n[MainForm]\nTop= 100\n");

  auto env = runEnv(exe, dir.file("home"), dir.file("data"), dir.file("config"));
  EXPECT_EQ(env["IniPath"], canonical(dir.file("config")) + "/kobune/kobune.INI");
  EXPECT_EQ(env["Settings"], "1 1 1") << "read from the moved file";
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_EQ(readFile(now), "[kobune]\nDelFile= 1\n[MainForm]\nTop= 100\n");

  // A file at the earlier place next to a current one is not taken over.
  dir.write("data/kobune/kobune.INI", "[kobune]\nFileSave= 0\n");
  env = runEnv(exe, dir.file("home"), dir.file("data"), dir.file("config"));
  EXPECT_EQ(env["Settings"], "1 1 1");
  EXPECT_EQ(readFile(now), "[kobune]\nDelFile= 1\n[MainForm]\nTop= 100\n");
  EXPECT_EQ(readFile(earlier), "[kobune]\nFileSave= 0\n");
}

// Two instances that did not find each other (another runtime folder, or
// none) would share the work folder; the later start says why and ends.
TEST(Environment, AWorkFolderAnotherInstanceHoldsEndsTheStartAfterABox) {
  TempDir dir;
  fs::create_directories(dir.file("data/kobune/temp"));
  ::chmod(dir.file("data/kobune/temp").c_str(), 0700);
  testing_support::HeldLock first(dir.file("data/kobune/temp"), LOCK_EX);
  ASSERT_TRUE(first.held());
  const QString before = QDir::currentPath();
  ProgramFacts facts;
  facts.exePath = QString::fromStdString(dir.file("usr/bin/kobune"));
  facts.homeDir = QString::fromStdString(dir.file("home"));
  facts.dataHome = QString::fromStdString(dir.file("data"));
  facts.configHome = QString::fromStdString(dir.file("config"));
  FakeApp fake;
  EXPECT_THROW(InitEnvironment(fake.app, facts), ProcessEnded);
  EXPECT_EQ(fake.exiter.calls, 1);
  ASSERT_EQ(fake.dialogs.boxes.size(), 1u);
  EXPECT_TRUE(fake.dialogs.boxes[0].text.contains(WorkFolderInUseReason())) << fake.dialogs.boxes[0].text.toStdString();
  EXPECT_EQ(QDir::currentPath(), before) << "the work folder is not made current";
}

}  // namespace
