#include "app/environment.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/app.h"
#include "core/settings.h"
#include "platform/dialogs.h"
#include "platform/process_exit.h"
#include "platform/work_folder.h"

namespace {

QString withSlash(QString folder) {
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

// A base folder from the environment, else the default below home. A
// relative value is invalid and ignored, as the base directory rules say.
QString baseFolder(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  return value.startsWith(u'/') ? value : fallback;
}

// The folders a package or `cmake --install` puts programs in. A settings
// file found there was written by an earlier version run as root (which
// could write there) and does not make an installed program portable.
bool systemProgramFolder(const QString& folder) {
  static const QStringList folders = {
      QStringLiteral("/bin"),           QStringLiteral("/sbin"),
      QStringLiteral("/usr/bin"),       QStringLiteral("/usr/sbin"),
      QStringLiteral("/usr/games"),     QStringLiteral("/usr/local/bin"),
      QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/games"),
  };
  return folders.contains(QDir::cleanPath(folder));
}

// The work folder holds the user's extracted files, and the base directory
// rules ask the same of the per-user base folders: each made only for its
// owner.
void makePrivateFolders(const QString& folder) {
  MakeFoldersForOwner(QFile::encodeName(QDir::cleanPath(folder)).toStdString());
}

// The earlier per-user settings file goes to its new place once; when it
// cannot be moved, it stays in use where it is, so that nothing is lost.
QString moveEarlierSettings(const ProgramPlaces& places) {
  if (places.earlierIniPath.isEmpty() || QFileInfo::exists(places.iniPath) ||
      !QFileInfo(places.earlierIniPath).isFile())
    return places.iniPath;
  makePrivateFolders(QFileInfo(places.iniPath).absolutePath());
  if (QFile::rename(places.earlierIniPath, places.iniPath)) return places.iniPath;
  return places.earlierIniPath;
}

}  // namespace

ProgramFacts CurrentProgramFacts() {
  ProgramFacts facts;
  const QString exe = QCoreApplication::applicationFilePath();
  const QString canonical = QFileInfo(exe).canonicalFilePath();
  facts.exePath = canonical.isEmpty() ? exe : canonical;
  facts.homeDir = QDir::homePath();
  facts.dataHome = baseFolder("XDG_DATA_HOME", facts.homeDir + QStringLiteral("/.local/share"));
  facts.configHome = baseFolder("XDG_CONFIG_HOME", facts.homeDir + QStringLiteral("/.config"));
  return facts;
}

ProgramPlaces PlacesFor(const ProgramFacts& facts) {
  const QFileInfo exe(facts.exePath);
  const QString iniName = exe.completeBaseName() + QStringLiteral(".INI");
  const QString exeFolder = withSlash(exe.absolutePath());
  ProgramPlaces places;
  if (!systemProgramFolder(exeFolder) && QFileInfo::exists(exeFolder + iniName)) {
    places.portable = true;
    places.appDir = exeFolder;
    places.iniPath = exeFolder + iniName;
    return places;
  }
  places.appDir = withSlash(facts.dataHome) + QStringLiteral("kobune/");
  places.iniPath = withSlash(facts.configHome) + QStringLiteral("kobune/") + iniName;
  places.earlierIniPath = places.appDir + iniName;
  return places;
}

void InitEnvironment(App& app) { InitEnvironment(app, CurrentProgramFacts()); }

void InitEnvironment(App& app, const ProgramFacts& facts) {
  AppState& st = app.st;
  const ProgramPlaces places = PlacesFor(facts);
  st.AppDir = places.appDir;
  st.TempDir = st.AppDir + QStringLiteral("temp/");
  st.ExeName = QFileInfo(facts.exePath).completeBaseName();
  st.IniPath = moveEarlierSettings(places);
  st.HomeDir = facts.homeDir;

  // A missing settings folder shows up as settings not kept. The work
  // folder is made by its full path, so that a program folder that cannot
  // be entered leaves no "temp" folder behind in wherever the program was
  // started; one that cannot be made, or may not be used, is said at once
  // and never made current, and each run checks it again and stops there.
  if (!places.portable) makePrivateFolders(QFileInfo(st.IniPath).absolutePath());
  // A work folder another instance holds ends this start after the box:
  // that one could not be found to hand over to, and two instances would
  // empty each other's extracted files and lose one of two edits.
  if (const QString why = PrepareWorkFolder(st.TempDir); why.isEmpty()) {
    QDir::setCurrent(st.TempDir);
  } else {
    if (app.dialogs)
      app.dialogs->MsgBox(WorkFolderRefusedText(st.TempDir, why), kMsgCritical, QStringLiteral("困りました"));
    if (why == WorkFolderInUseReason() && app.exiter) app.exiter->EndNow();
  }
  st.TempPattern = st.TempDir + QStringLiteral("*");

  st.DelFile = ReadProfileInt(st, st.ExeName, QStringLiteral("DelFile"), 0);
  st.DelQuery = ReadProfileInt(st, st.ExeName, QStringLiteral("DelQuery"), 1);
  st.FileSave = ReadProfileInt(st, st.ExeName, QStringLiteral("FileSave"), 1);
}
