#include "archive/extract_beside.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>

#include "archive/choose_archive.h"
#include "archive/extract_to_folder.h"
#include "archive/failure_reason.h"
#include "archive/free_name.h"
#include "archive/quote_argument.h"
#include "core/app.h"
#include "core/archive_library.h"

namespace {

constexpr int kNameBufferSize = 4096;
constexpr std::uint32_t kOpenMode = 8194;

QString withArchive(const QString& archive, const QString& reason) { return archive + QStringLiteral("\r\n") + reason; }

// Makes the folder, refusing one that is already there (or appeared since
// its name was chosen): what follows then writes only into a folder of its
// own. Modes as the umask allows, as for folders the archive makes.
bool makeNewFolder(const QString& path) {
  return ::mkdir(QFile::encodeName(path).constData(), 0777) == 0;
}

}  // namespace

int ReadEntryNames(App& app, const QString& archive, QStringList& names) {
  ArchiveLibrary& lib = *app.lib;
  names.clear();
  const QByteArray path = QuoteArgument(archive).toUtf8();
  const int count = ReadSigned16(lib.GetFileCount(path));
  if (count < 0) return count;
  const std::uint32_t handle = lib.OpenArchive(nullptr, path, kOpenMode);
  if (handle == 0) return kLibraryBadHandle;
  std::array<char, kNameBufferSize> buffer{};
  int result = ReadSigned16(lib.FindFirst(handle, QByteArrayLiteral("*.*")));
  while (result == 0) {
    if (const int r = lib.GetFileName(handle, buffer.data(), kNameBufferSize); r < 0) {
      result = ReadSigned16(r);
      break;
    }
    names << QString::fromUtf8(buffer.data());
    result = ReadSigned16(lib.FindNext(handle));
  }
  lib.CloseArchive(handle);
  return result == kLibraryNoMoreEntries ? 0 : result;
}

QString SoleTopFolder(const QStringList& names) {
  QString top;
  for (const QString& name : names) {
    const qsizetype slash = name.indexOf(u'/');
    if (slash <= 0) return QString();
    const QString first = name.left(slash);
    if (first == QStringLiteral(".") || first == QStringLiteral("..")) return QString();
    if (top.isEmpty())
      top = first;
    else if (top != first)
      return QString();
  }
  return top;
}

QString ExtractBeside(App& app, const QString& archive) {
  QStringList names;
  if (const int r = ReadEntryNames(app, archive, names); r != 0)
    return withArchive(archive, FailureReason(r));
  const QString beside = DirectoryOf(archive);
  // The one top folder goes beside the archive as it is, when that name is
  // free; anything else gets a folder of its own, named after the archive.
  QString folder, base;
  const QString top = SoleTopFolder(names);
  const QString topPath = QDir(beside).filePath(top);
  if (!top.isEmpty() && !QFileInfo(topPath).exists() && !QFileInfo(topPath).isSymLink() && makeNewFolder(topPath)) {
    folder = topPath;
    base = beside;
  } else {
    for (int tries = 0; tries < 3 && folder.isEmpty(); ++tries) {
      const QString candidate = FreeNameIn(beside, NameStem(QFileInfo(archive).fileName()), QString());
      if (candidate.isEmpty()) break;
      if (makeNewFolder(candidate)) folder = candidate;
      else if (errno != EEXIST) break;
    }
    if (folder.isEmpty())
      return withArchive(archive, QStringLiteral("展開先のフォルダを作れません。（") + beside + QStringLiteral("）"));
    base = folder;
  }
  const FolderExtraction done = ExtractEntriesInto(app, archive, names, true, base);
  if (done.failure.isEmpty()) return QString();
  // A folder that the failure left empty is removed again.
  QDir().rmdir(folder);
  return withArchive(archive, done.failure);
}

QString ExtractInto(App& app, const QString& archive, const QString& folder) {
  if (!QFileInfo(folder).isDir())
    return withArchive(archive, QStringLiteral("展開先のフォルダがありません。\r\n") + folder);
  QStringList names;
  if (const int r = ReadEntryNames(app, archive, names); r != 0)
    return withArchive(archive, FailureReason(r));
  const FolderExtraction done = ExtractEntriesInto(app, archive, names, true, folder);
  return done.failure.isEmpty() ? QString() : withArchive(archive, done.failure);
}
