#include "archive/free_name.h"

#include <QFileInfo>

namespace {

constexpr int kMostTries = 1000;

bool taken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

}  // namespace

QString NameStem(const QString& fileName) {
  qsizetype firstNonDot = 0;
  while (firstNonDot < fileName.size() && fileName[firstNonDot] == u'.') ++firstNonDot;
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot > firstNonDot ? fileName.left(dot) : fileName;
}

QString FreeNameIn(const QString& folder, const QString& stem, const QString& suffix) {
  const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
  for (int n = 1; n <= kMostTries; ++n) {
    const QString path =
        base + stem + (n == 1 ? QString() : QStringLiteral(" (") + QString::number(n) + u')') + suffix;
    if (!taken(path)) return path;
  }
  return QString();
}
