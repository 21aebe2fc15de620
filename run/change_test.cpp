#include "run/change_test.h"

#include <sys/stat.h>

#include <QFile>

#include "app/app.h"
#include "platform/dialogs.h"
#include "run/save_entry.h"

std::optional<FileTime> ModificationTime(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  struct stat s;
  if (::stat(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
  return static_cast<FileTime>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec;
}

bool ExtractedFileChanged(const AppState& st) {
  if (st.ExtractedPath.isEmpty()) return false;
  const std::optional<FileTime> now = ModificationTime(st.ExtractedPath);
  return now && st.ExtractedTime < *now;
}

void OfferWriteBack(App& app) {
  if (app.st.FileSave != 1 || !ExtractedFileChanged(app.st)) return;
  const QString text =
      QStringLiteral("ファイルが更新されています") + QStringLiteral("\r\n") + QStringLiteral("保存しますか");
  if (app.dialogs->MsgBox(text, kMsgQuestion, QStringLiteral("どうする？？")) == kMsgYes) SaveEntry(app);
}
