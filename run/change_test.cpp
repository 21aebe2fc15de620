#include "run/change_test.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "core/app.h"
#include "platform/dialogs.h"
#include "run/pending_write_back.h"
#include "run/save_entry.h"

std::optional<FileTime> ModificationTime(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  struct stat s;
  if (::stat(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
  return static_cast<FileTime>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec;
}

namespace {

bool InsideWorkFolder(const AppState& st) {
  if (st.TempDir.isEmpty()) return true;
  const QString dir = QDir::cleanPath(st.TempDir) + QLatin1Char('/');
  return QDir::cleanPath(st.ExtractedPath).startsWith(dir);
}

}  // namespace

bool ExtractedFileChanged(const AppState& st) {
  if (st.ExtractedPath.isEmpty() || !InsideWorkFolder(st)) return false;
  const std::optional<FileTime> now = ModificationTime(st.ExtractedPath);
  return now && st.ExtractedTime < *now;
}

WriteBackOffer OfferWriteBack(App& app) {
  if (app.st.FileSave != 1 || !ExtractedFileChanged(app.st)) return WriteBackOffer::GoOn;
  const QString text =
      QStringLiteral("ファイルが更新されています") + QStringLiteral("\r\n") + QStringLiteral("保存しますか");
  switch (app.dialogs->MsgBox(text, kMsgQuestion, QStringLiteral("どうする？？"))) {
    case kMsgYes:
      return SaveEntry(app) ? WriteBackOffer::GoOn : WriteBackOffer::SaveFailed;
    case kMsgNo:
      // Declined: the next start of the program does not ask again.
      ForgetPendingWriteBack(app);
      return WriteBackOffer::GoOn;
    default:
      return WriteBackOffer::Cancelled;
  }
}
