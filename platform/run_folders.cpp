#include "platform/run_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/work_folder.h"

namespace {

QString withSlash(const QString& folder) {
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The name of the work folder's item that path lies in; empty for a path
// not below it.
QString topItemOf(const QString& workFolder, const QString& path) {
  const QString base = withSlash(QDir::cleanPath(workFolder));
  const QString clean = QDir::cleanPath(path);
  if (!clean.startsWith(base)) return QString();
  return clean.mid(base.size()).section(u'/', 0, 0);
}

QStringList removeItem(const QString& workFolder, const QString& name) {
  QStringList notRemoved;
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return notRemoved;
  const QString base = QDir::cleanPath(workFolder);
  const int dirFd =
      ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return notRemoved;  // no work folder: nothing of it to remove
  const QByteArray n = QFile::encodeName(name);
  const QString path = base + u'/' + name;
  auto stayed = [&] { notRemoved << NotRemovedLine(path, errno); };
  struct stat s;
  if (::fstatat(dirFd, n.constData(), &s, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(s.st_mode)) {
      notRemoved = EmptyFolderWithoutFollowingLinks(path);
      if (::unlinkat(dirFd, n.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT && notRemoved.isEmpty())
        stayed();
    } else if (::unlinkat(dirFd, n.constData(), 0) != 0 && errno != ENOENT) {
      stayed();
    }
  }
  ::close(dirFd);
  return notRemoved;
}

}  // namespace

QString MakeRunFolder(const QString& workFolder) {
  const QString base = withSlash(workFolder);
  // Above every number there and every one made before: a folder removed
  // with a discarded file is never made again for another run, where the
  // program that still held that file would save into it.
  static std::map<QString, qulonglong> madeIn;
  qulonglong& made = madeIn[QDir::cleanPath(workFolder)];
  qulonglong n = made;
  for (const QString& name : QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    bool number = false;
    const qulonglong v = name.toULongLong(&number);
    if (number && v > n) n = v;
  }
  for (const qulonglong last = n + 10000; ++n < last;) {
    const QString folder = base + QString::number(n);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
      made = n;
      return folder + u'/';
    }
    if (errno != EEXIST) return QString();
  }
  return QString();
}

QStringList RemoveFromWorkFolder(const QString& workFolder, const QString& path) {
  return removeItem(workFolder, topItemOf(workFolder, path));
}

QStringList FilesHeldOpenBelow(const QString& folder) {
  const QByteArray base = QFile::encodeName(withSlash(QDir::cleanPath(folder)));
  QStringList held;
  // Plain directory reads and readlink: processes and their descriptors come
  // and go while the walk goes on, and a name that vanished is just skipped.
  DIR* procs = ::opendir("/proc");
  if (!procs) return held;
  while (const dirent* p = ::readdir(procs)) {
    if (p->d_name[0] < '1' || p->d_name[0] > '9') continue;
    const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) continue;
    while (const dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char target[PATH_MAX];
      const ssize_t n = ::readlink((fdDir + '/' + f->d_name).c_str(), target, sizeof target);
      if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) continue;
      const QByteArray bytes(target, n);
      if (!bytes.startsWith(base)) continue;
      const QString path = QFile::decodeName(bytes);
      if (!held.contains(path)) held << path;
    }
    ::closedir(fds);
  }
  ::closedir(procs);
  return held;
}

QStringList RemoveWorkFolderExcept(const QString& workFolder, const QStringList& keep) {
  QStringList kept = keep;
  for (const QString& path : FilesHeldOpenBelow(workFolder)) kept << topItemOf(workFolder, path);
  const QStringList items =
      QDir(workFolder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
  QStringList notRemoved;
  for (const QString& name : items)
    if (!kept.contains(name)) notRemoved << removeItem(workFolder, name);
  return notRemoved;
}

void ReportNotRemoved(const QStringList& notRemoved) {
  for (const QString& item : notRemoved) {
    const QByteArray line =
        (QStringLiteral("kobune: 作業フォルダーの中を消せませんでした: ") + item + u'\n').toLocal8Bit();
    std::fputs(line.constData(), stderr);
  }
}

QString WhyNotAFileBelow(const QString& folder, const QString& path) {
  const QString base = withSlash(folder);
  if (!path.startsWith(base)) return QStringLiteral("作業フォルダーの外です");
  const QStringList parts = path.mid(base.size()).split(u'/');
  for (const QString& p : parts)
    if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
      return QStringLiteral("パスに空の部分か . か .. があります");
  int fd = ::open(QFile::encodeName(QDir::cleanPath(folder)).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return QStringLiteral("作業フォルダーを開けません");
  QString why;
  for (qsizetype i = 0; i + 1 < parts.size() && why.isEmpty(); ++i) {
    const int sub = ::openat(fd, QFile::encodeName(parts[i]).constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) why = QStringLiteral("途中にシンボリックリンクか、フォルダーでないものがあります");
    ::close(fd);
    fd = sub;
  }
  if (why.isEmpty()) {
    struct stat s;
    if (::fstatat(fd, QFile::encodeName(parts.last()).constData(), &s, AT_SYMLINK_NOFOLLOW) != 0)
      why = QStringLiteral("ファイルがありません");
    else if (S_ISLNK(s.st_mode))
      why = QStringLiteral("シンボリックリンクです");
    else if (!S_ISREG(s.st_mode))
      why = QStringLiteral("普通のファイルではありません");
  }
  if (fd >= 0) ::close(fd);
  return why;
}
