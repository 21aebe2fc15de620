#include "app/dropped_files.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "app/handed_over_archive.h"
#include "archive/archive_command.h"
#include "archive/archive_file.h"
#include "archive/choose_archive.h"
#include "archive/failure_reason.h"
#include "compress/compress_file.h"
#include "core/app.h"
#include "core/settings.h"
#include "platform/dialogs.h"
#include "run/entry_commands.h"

namespace {

// The question names this many files; the rest are counted.
constexpr qsizetype kNamesShown = 10;

const QString kQuestionTitle = QStringLiteral("どうしましょう？？");
const QString kRefusedTitle = QStringLiteral("ダメです");

// An archive is shown when the current archive is a file the library
// could count.
bool archiveShown(const AppState& st) {
  return !st.ArchivePath.isEmpty() && st.EntryCount >= 0 && QFileInfo(st.ArchivePath).isFile();
}

// Names above the count belong to an earlier, longer archive that was
// listed before this one.
bool listed(const AppState& st, const QString& name) {
  const size_t end = std::min(st.EntryNames.size(), static_cast<size_t>(std::max(st.EntryCount, 0)) + 1);
  for (size_t i = 1; i < end; ++i)
    if (st.EntryNames.at(i) == name) return true;
  return false;
}

QString nameList(const QStringList& names) {
  QStringList shown = names.mid(0, kNamesShown);
  if (names.size() > kNamesShown)
    shown << QStringLiteral("ほか") + QString::number(names.size() - kNamesShown) + QStringLiteral("個");
  return shown.join(QStringLiteral("\r\n"));
}

void addToArchive(App& app, QStringList paths) {
  AppState& st = app.st;
  Dialogs& dialogs = *app.dialogs;
  // A file stored under a name that has an edit waiting to be written back
  // would be overwritten by that write-back, or the edit lost: such a file
  // waits until the edit is saved or declined.
  QStringList refused, taken;
  for (const QString& path : paths) {
    if (!ArgumentPassesWhole(path))
      refused << path + QStringLiteral("（名前に扱えない文字の並びがあります）");
    else if (WriteBackPendingIn(st, QFileInfo(path).fileName()))
      refused << path + QStringLiteral("（書き戻していない変更があります）");
    else
      taken << path;
  }
  if (!refused.isEmpty()) {
    dialogs.MsgBox(QStringLiteral("次のファイルは追加できません。\r\n") + refused.join(QStringLiteral("\r\n")),
                   kMsgCritical, kRefusedTitle);
  }
  paths = taken;
  if (paths.isEmpty()) return;

  QStringList names;
  bool replaces = false;
  for (const QString& path : paths) {
    const QString name = QFileInfo(path).fileName();
    names << name;
    replaces = replaces || listed(st, name);
  }
  QString question = QStringLiteral("ドロップしたファイルを書庫（") + st.ArchivePath +
                     QStringLiteral("）\r\nに追加しますか？\r\n\r\n") + nameList(names);
  if (replaces) question += QStringLiteral("\r\n\r\n同じ名前のファイルは置き換えます。");
  if (dialogs.MsgBox(question, kMsgQuestion, kQuestionTitle) != kMsgYes) return;

  const int result = RunArchiveCommand(app, AddFilesCommandLine(st.ArchivePath, paths));
  if (result != 0) {
    dialogs.MsgBox(QStringLiteral("ファイルの追加に失敗しました。\r\n") +
                       FailureReason(result, st.CommandOutput, DirectoryOf(st.ArchivePath)),
                   kMsgCritical, QStringLiteral("困りました"));
  }
  // Listed again after a failure too: a rewrite that failed leaves the
  // archive as it was, and the list then shows just that.
  OpenArchive(app);
}

void compressEach(App& app, const QStringList& paths) {
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir()) {
      app.dialogs->MsgBox(QStringLiteral("このファイルは圧縮対象ではありません。\r\n") + path, kMsgCritical,
                          kRefusedTitle);
      continue;
    }
    CompressChosenFile(app, path);
  }
}

}  // namespace

QStringList DroppedPaths(const QMimeData& data) {
  QStringList paths;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    if (!path.isEmpty() && !paths.contains(path)) paths << path;
  }
  return paths;
}

bool TakesDrop(const App& app) { return !ProgramBusy(app); }

void DropFiles(App& app, const QStringList& paths) {
  if (paths.isEmpty() || !TakesDrop(app)) return;
  QStringList archives;
  for (const QString& path : paths)
    if (IsArchiveFile(app, path)) archives << path;
  if (archives.size() == paths.size()) {
    app.st.ArchivePath = archives.first();
    OpenArchive(app);
    return;
  }
  if (archiveShown(app.st))
    addToArchive(app, paths);
  else
    compressEach(app, paths);
}
