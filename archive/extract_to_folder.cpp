#include "archive/extract_to_folder.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "archive/archive_command.h"
#include "archive/choose_archive.h"
#include "archive/dialog_folder.h"
#include "archive/failure_reason.h"
#include "core/app.h"
#include "core/entry_names.h"
#include "core/main_view.h"
#include "core/settings.h"
#include "platform/dialogs.h"

namespace {

const QString kSettingKey = QStringLiteral("ExtractPath");

// The entries asked for, by their stored names. Only the rows the window
// shows count: the name list can still hold names of an earlier, longer
// archive above them, which this archive does not have.
QStringList wantedNames(App& app, ExtractWhich which) {
  const EntryNameList& names = app.st.EntryNames;
  const size_t shown = std::min(names.size(), static_cast<size_t>(std::max(app.view->ListCount(), 0)) + 1);
  QStringList wanted;
  if (which == ExtractWhich::Selected) {
    const int row = app.view->ListIndex();
    const auto at = static_cast<size_t>(row + 1);
    if (row >= 0 && at < shown) wanted << names[at];
    return wanted;
  }
  for (size_t i = 1; i < shown; ++i) wanted << names[i];
  return wanted;
}

bool occupied(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

}  // namespace

FolderExtraction ExtractEntriesInto(App& app, const QString& archive, const QStringList& names, bool everything,
                                    const QString& folder) {
  Dialogs& dialogs = *app.dialogs;
  const QString base = folder == QStringLiteral("/") ? folder : folder + u'/';

  // Each name is passed exactly, which selects that entry alone; a name
  // the command line cannot carry whole could select another entry, one
  // the user chose to keep, and is left out.
  QStringList kept, unpassable;
  bool replaceAll = false;
  for (const QString& name : names) {
    if (!ArgumentPassesWhole(name)) {
      unpassable << name;
      continue;
    }
    const QString target = base + name;
    if (!replaceAll && occupied(target)) {
      const int answer = dialogs.AskYesNoAll(
          QStringLiteral("同じ名前のファイルが存在します。上書きしますか？\r\n") + target,
          QStringLiteral("どうしましょう？？"));
      if (answer == kMsgNo) continue;
      if (answer == kMsgYesToAll) replaceAll = true;
    }
    kept << name;
  }
  if (!unpassable.isEmpty()) {
    dialogs.MsgBox(QStringLiteral("次のファイルは名前に扱えない文字の並びがあるため展開しません。\r\n") +
                       unpassable.join(QStringLiteral("\r\n")),
                   kMsgCritical, QStringLiteral("ダメです"));
  }
  if (kept.isEmpty()) return {};

  // All entries with none left out: no names, so that the entries of the
  // archive are extracted whatever their names are.
  const bool all = everything && kept.size() == names.size();
  const int result = RunArchiveCommand(app, ExtractCommandLine(archive, base, all ? QStringList() : kept));
  FolderExtraction done;
  done.ran = true;
  if (result != 0) done.failure = FailureReason(result, app.st.CommandOutput, folder);
  return done;
}

void ExtractToFolder(App& app, ExtractWhich which) {
  AppState& st = app.st;
  Dialogs& dialogs = *app.dialogs;
  if (st.ArchivePath.isEmpty()) return;
  const QStringList names = wantedNames(app, which);
  if (names.isEmpty()) return;

  FolderDialogRequest request;
  request.title = QStringLiteral("展開先のフォルダを選ぶ");
  request.initialDir = ReadDialogFolder(st, kSettingKey);
  QString folder = dialogs.ChooseFolder(request);
  if (folder.isEmpty()) return;
  while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  if (!QFileInfo(folder).isDir()) {
    ShowExtractFailure(app, QStringLiteral("展開先のフォルダがありません。\r\n") + folder);
    return;
  }
  StoreSettings(app, {{st.ExeName, kSettingKey, folder}});
  const FolderExtraction done =
      ExtractEntriesInto(app, st.ArchivePath, names, which == ExtractWhich::All, folder);
  if (!done.ran) return;
  if (!done.failure.isEmpty()) {
    ShowExtractFailure(app, done.failure);
    return;
  }
  dialogs.MsgBox(QStringLiteral("展開が終わりました。"), kMsgInformation, QStringLiteral("よかったね"));
}

void ShowExtractFailure(App& app, const QString& detail) {
  app.dialogs->MsgBox(QStringLiteral("ファイルの展開に失敗しました。\r\n") + detail, kMsgCritical,
                      QStringLiteral("困りました"));
}
