// KOBUNE as this user's default for LZH archives: GIO's user mimeapps.list
// gets it, what the desktop then opens an .lzh file with is KOBUNE even
// with another archive manager installed, and nothing outside the user's
// configuration is written. Run in a process of its own, since GIO reads
// the XDG folders once.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <filesystem>

#include "tests/archive/qt_print.h"
#include "tests/support/temp_dir.h"

using testing_support::readFile;
using testing_support::TempDir;

namespace {

struct Desktop {
  TempDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  Desktop() {
    // Two handlers of LZH archives in the system's folder; the other one
    // comes first by name, as engrampa does before kobune.
    const char* entry =
        "[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%f\nMimeType=application/x-lha;application/"
        "x-lzh-compressed;\n";
    char text[512];
    std::snprintf(text, sizeof text, entry, "Another", "true");
    dir.write("system/applications/another.desktop", text);
    std::snprintf(text, sizeof text, entry, "KOBUNE", "true");
    dir.write("system/applications/kobune.desktop", text);
    env.insert("XDG_DATA_DIRS", QString::fromStdString(dir.file("system")));
    env.insert("XDG_DATA_HOME", QString::fromStdString(dir.file("home/data")));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.file("home/config")));
    env.insert("XDG_CONFIG_DIRS", QString::fromStdString(dir.file("system-config")));
    env.insert("HOME", QString::fromStdString(dir.file("home")));
    env.remove("XDG_CURRENT_DESKTOP");
  }
  QString run(const QString& program, const QStringList& args, int* status = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    if (status) *status = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  // The default GIO gives for the type: the first line's last word.
  QString handler(const char* type) {
    env.insert("LC_ALL", "C.UTF-8");
    const QString said = run(QStandardPaths::findExecutable("gio"), {"mime", type});
    return said.section(u'\n', 0, 0).section(u' ', -1);
  }
};

TEST(DefaultApplication, KobuneBecomesThisUsersDefaultForLzh) {
  Desktop d;
  const bool haveGio = !QStandardPaths::findExecutable("gio").isEmpty();
  int status = -1;
  EXPECT_EQ(d.run(SHELL_HELPER_PATH, {"default", "kobune.desktop", "application/x-lha", "application/x-lzh-compressed"},
                  &status),
            "set");
  EXPECT_EQ(status, 0);
  const std::string list = readFile(d.dir.file("home/config/mimeapps.list"));
  EXPECT_NE(list.find("application/x-lha=kobune.desktop"), std::string::npos) << list;
  EXPECT_NE(list.find("application/x-lzh-compressed=kobune.desktop"), std::string::npos) << list;
  // Nothing of the system's or another user's folders was written.
  EXPECT_FALSE(std::filesystem::exists(d.dir.file("system/applications/mimeapps.list")));
  EXPECT_FALSE(std::filesystem::exists(d.dir.file("system-config")));
  if (haveGio) {
    EXPECT_EQ(d.handler("application/x-lha"), "kobune.desktop");
    EXPECT_EQ(d.handler("application/x-lzh-compressed"), "kobune.desktop");
  }
}

TEST(DefaultApplication, AnEntryThatIsNotInstalledIsToldAndNothingIsWritten) {
  Desktop d;
  int status = -1;
  const QString said = d.run(SHELL_HELPER_PATH, {"default", "nowhere.desktop", "application/x-lha"}, &status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(said.contains("nowhere.desktop")) << said.toStdString();
  EXPECT_FALSE(std::filesystem::exists(d.dir.file("home/config/mimeapps.list")));
}

}  // namespace
