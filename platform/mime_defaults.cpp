#include "platform/mime_defaults.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

QStringList listFiles() {
  const auto dirs = [](const char* var, const QString& fallback) {
    const QString value = qEnvironmentVariable(var);
    return (value.isEmpty() ? fallback : value).split(u':', Qt::SkipEmptyParts);
  };
  const QString home = QDir::homePath();
  QStringList files;
  const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
  files << configHome + QStringLiteral("/mimeapps.list");
  for (const QString& d : dirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"))) files << d + QStringLiteral("/mimeapps.list");
  const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
  files << dataHome + QStringLiteral("/applications/mimeapps.list");
  for (const QString& d : dirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
    files << d + QStringLiteral("/applications/mimeapps.list");
  return files;
}

QStringList idsIn(const QString& path, const QString& mimeType) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  bool inDefaults = false;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(u'[')) {
      inDefaults = line == QLatin1String("[Default Applications]");
      continue;
    }
    if (!inDefaults) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq > 0 && line.left(eq).trimmed() == mimeType)
      return line.mid(eq + 1).split(u';', Qt::SkipEmptyParts);
  }
  return {};
}

}  // namespace

QStringList DefaultApplicationIds(const QString& mimeType) {
  QStringList ids;
  for (const QString& file : listFiles())
    for (const QString& id : idsIn(file, mimeType))
      if (!ids.contains(id.trimmed())) ids << id.trimmed();
  return ids;
}

QString HowToChooseAProgram(const QString& mimeType) {
  return QStringLiteral("ファイルマネージャーでこの種類のファイルを右クリックし、「別のアプリケーションで開く」などから\r\n") +
         QStringLiteral("いつも使うプログラムを選ぶか、端末で次のように設定してください：\r\n") +
         QStringLiteral("xdg-mime default プログラム名.desktop ") + mimeType;
}
