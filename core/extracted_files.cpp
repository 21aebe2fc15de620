#include "core/extracted_files.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "core/text.h"

std::optional<FileTime> ModificationTime(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  struct stat s;
  if (::stat(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
  return static_cast<FileTime>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec;
}

namespace {

bool insideWorkFolder(const AppState& st, const QString& path) {
  if (st.TempDir.isEmpty()) return true;
  const QString dir = QDir::cleanPath(st.TempDir) + QLatin1Char('/');
  return QDir::cleanPath(path).startsWith(dir);
}

}  // namespace

bool ExtractedFileChanged(const AppState& st, const ExtractedFile& file) {
  if (file.Path.isEmpty() || !insideWorkFolder(st, file.Path)) return false;
  const std::optional<FileTime> now = ModificationTime(file.Path);
  return now && file.Time < *now;
}

std::vector<size_t> PendingWriteBacks(const AppState& st) {
  std::vector<size_t> pending;
  for (size_t i = 0; i < st.Extracted.size(); ++i)
    if (ExtractedFileChanged(st, st.Extracted[i])) pending.push_back(i);
  return pending;
}

bool AnyWriteBackPending(const AppState& st) {
  for (const ExtractedFile& f : st.Extracted)
    if (ExtractedFileChanged(st, f)) return true;
  return false;
}

QString FolderOf(const ExtractedFile& file) {
  // The path is the folder and the name with its trailing blanks cut.
  const QString name = TrimBlanks(QStringLiteral("x") + file.Entry).mid(1);
  if (!file.Path.endsWith(name)) return QFileInfo(file.Path).absolutePath() + u'/';
  return file.Path.left(file.Path.size() - name.size());
}

bool SameFile(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
  return ca.isEmpty() || cb.isEmpty() ? QDir::cleanPath(a) == QDir::cleanPath(b) : ca == cb;
}

QString PendingFileLines(const AppState& st, const std::vector<size_t>& which) {
  QStringList lines;
  for (const size_t i : which) {
    const ExtractedFile& f = st.Extracted[i];
    lines << f.Entry + QStringLiteral("（") + f.Archive + QStringLiteral("）");
  }
  return lines.join(QStringLiteral("\r\n"));
}
