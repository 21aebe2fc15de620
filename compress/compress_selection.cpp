#include "compress/compress_selection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "archive/archive_command.h"
#include "archive/choose_archive.h"
#include "archive/failure_reason.h"
#include "archive/free_name.h"
#include "core/app.h"

namespace {

// Claims the name with an empty file, which the archiver reads as an empty
// archive: a file that appeared under the name since it was chosen is
// never added to. False when the name is taken.
bool claim(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Removes the claimed file when it is still the empty one claimed.
void unclaim(const QString& path) {
  struct stat st;
  const QByteArray p = QFile::encodeName(path);
  if (::lstat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(p.constData());
}

}  // namespace

QString SelectionArchiveName(const QStringList& paths) {
  if (paths.isEmpty()) return QString();
  QString first = paths.first();
  while (first.size() > 1 && first.endsWith(u'/')) first.chop(1);
  const QFileInfo info(first);
  const QString stem = info.isDir() ? info.fileName() : NameStem(info.fileName());
  return FreeNameIn(DirectoryOf(first), stem.isEmpty() ? QStringLiteral("archive") : stem, QStringLiteral(".lzh"));
}

QString CompressSelection(App& app, const QStringList& paths, QString* archive) {
  if (paths.isEmpty()) return QStringLiteral("圧縮するファイルがありません。");
  QStringList refused;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
      refused << path + QStringLiteral("（見つかりません）");
    else if (!ArgumentPassesWhole(path))
      refused << path + QStringLiteral("（名前に扱えない文字の並びがあります）");
  }
  if (!refused.isEmpty())
    return QStringLiteral("次のファイルは圧縮できません。\r\n") + refused.join(QStringLiteral("\r\n"));

  QString target;
  for (int tries = 0; tries < 3 && target.isEmpty(); ++tries) {
    const QString candidate = SelectionArchiveName(paths);
    if (candidate.isEmpty()) break;
    if (claim(candidate)) target = candidate;
    else if (errno != EEXIST) break;
  }
  if (target.isEmpty())
    return QStringLiteral("この場所に書庫を作れません。\r\n") + DirectoryOf(paths.first());
  if (archive) *archive = target;
  const int result = RunArchiveCommand(app, AddFilesCommandLine(target, paths));
  if (result == 0) return QString();
  unclaim(target);
  return target + QStringLiteral("\r\n") + FailureReason(result, app.st.CommandOutput, DirectoryOf(target));
}
