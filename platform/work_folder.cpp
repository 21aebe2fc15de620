#include "platform/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// How deep the emptying goes: folders below it are left, and named.
constexpr int kDeepestEmptied = 4096;

// The work folders this process holds: each open with an exclusive flock,
// kept until the process ends, so that a second instance which could not
// find this one (another runtime folder, no instance folder) is kept out.
// The lock is on the folder itself: nothing is added to the user's
// folders, and no lock file of someone else's can stand in its place.
struct HeldFolder {
  dev_t dev;
  ino_t ino;
  int fd;
};
std::mutex heldMutex;
std::vector<HeldFolder> held;

// Empty when this process holds the folder now (or it cannot be locked at
// all, e.g. on a file system without flock: then as before, unguarded).
QString holdFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return QString();
  }
  std::lock_guard<std::mutex> lock(heldMutex);
  // Folders removed since (as a test's are) are let go.
  std::erase_if(held, [](const HeldFolder& h) {
    struct stat now;
    if (::fstat(h.fd, &now) == 0 && now.st_nlink > 0) return false;
    ::close(h.fd);
    return true;
  });
  for (const HeldFolder& h : held) {
    if (h.dev == st.st_dev && h.ino == st.st_ino) {
      ::close(fd);
      return QString();
    }
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    held.push_back({st.st_dev, st.st_ino, fd});
    return QString();
  }
  const int err = errno;
  ::close(fd);
  return err == EWOULDBLOCK ? WorkFolderInUseReason() : QString();
}

// Removes what the folder descriptor holds, depth first; every folder is
// opened below its parent with O_NOFOLLOW, so a link met on the way (even
// one put there meanwhile) is removed as a link. What could not be removed
// goes to notRemoved as "PATH（REASON）", path being the folder's path plus
// the names on the way; a folder left because something in it was is not
// named again.
QString notRemovedLine(const std::string& path, int err) {
  return NotRemovedLine(QFile::decodeName(QByteArray::fromStdString(path)), err);
}

void emptyAt(int dirFd, const std::string& path, int depth, QStringList& notRemoved) {
  const int scanFd = ::dup(dirFd);
  DIR* d = scanFd < 0 ? nullptr : ::fdopendir(scanFd);
  if (!d) {
    const int err = errno;
    if (scanFd >= 0) ::close(scanFd);
    notRemoved << notRemovedLine(path, err);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) {
    if (::unlinkat(dirFd, n.c_str(), 0) == 0 || errno == ENOENT) continue;
    const int unlinkError = errno;
    if (unlinkError != EISDIR && unlinkError != EPERM) {
      notRemoved << notRemovedLine(path + "/" + n, unlinkError);
      continue;
    }
    const qsizetype before = notRemoved.size();
    if (depth < kDeepestEmptied) {
      const int sub = ::openat(dirFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        emptyAt(sub, path + "/" + n, depth + 1, notRemoved);
        ::close(sub);
      }
    }
    if (::unlinkat(dirFd, n.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && notRemoved.size() == before)
      // No folder after all (EPERM on a file): why the file stayed.
      notRemoved << notRemovedLine(path + "/" + n, errno == ENOTDIR ? unlinkError : errno);
  }
}

std::string withoutTrailingSlashes(const QString& folder) {
  std::string path = QFile::encodeName(folder).toStdString();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

QString NotRemovedLine(const QString& path, int err) {
  return path + QStringLiteral("（") + systemReason(err) + QStringLiteral("）");
}

QString PrepareWorkFolder(const QString& folder) {
  if (folder.isEmpty()) return QStringLiteral("作業フォルダーが決まっていません");
  const std::string path = withoutTrailingSlashes(folder);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return QStringLiteral("作成できません：") + systemReason(errno);
    if (int err = MakeFoldersForOwner(path)) return QStringLiteral("作成できません：") + systemReason(err);
    if (::lstat(path.c_str(), &st) != 0) return QStringLiteral("作成できません：") + systemReason(errno);
  }
  if (S_ISLNK(st.st_mode)) return QStringLiteral("シンボリックリンクです");
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("フォルダーではありません");
  if (st.st_uid != ::geteuid()) return QStringLiteral("ほかのユーザーのフォルダーです");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("ほかのユーザーも書き込めます");
  return holdFolder(path);
}

QString WorkFolderInUseReason() { return QStringLiteral("ほかの KOBUNE が使っています"); }

int MakeFoldersForOwner(const std::string& path) {
  std::string sofar;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    sofar = path.substr(0, slash);
    pos = slash + 1;
    if (sofar.empty() || sofar == "/") continue;
    if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

QString WorkFolderRefusedText(const QString& folder, const QString& reason) {
  return QStringLiteral("作業フォルダーを使えません（") + reason + QStringLiteral("）\r\n") +
         QDir::toNativeSeparators(folder);
}

QStringList EmptyFolderWithoutFollowingLinks(const QString& folder) {
  QStringList notRemoved;
  if (folder.isEmpty()) return notRemoved;
  const std::string path = withoutTrailingSlashes(folder);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link, no folder or nothing at all is left alone on purpose.
    if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT) notRemoved << notRemovedLine(path, errno);
    return notRemoved;
  }
  emptyAt(fd, path, 0, notRemoved);
  ::close(fd);
  return notRemoved;
}
