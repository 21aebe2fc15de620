#include "compress/compress_file.h"

#include <QFile>
#include <QFileInfo>

#include "archive/archive_command.h"
#include "archive/choose_archive.h"
#include "archive/failure_reason.h"
#include "archive/dialog_folder.h"
#include "core/app.h"
#include "core/main_view.h"
#include "core/settings.h"
#include "platform/dialogs.h"

namespace {

FileDialogRequest compressDialog(const QString& initialDir) {
  FileDialogRequest request;
  request.title = QStringLiteral("圧縮対象ファイルを選ぶ");
  request.filter = QStringLiteral("すべてのﾌｧｲﾙ(*.*)|*.*");
  request.initialDir = initialDir;
  request.flags = kOfnHideReadOnly | kOfnNoChangeDir | kOfnFileMustExist;
  return request;
}

}  // namespace

QString DeriveArchiveName(App& app, const QString& path) {
  // Only the file's own name is scanned: a "." in a folder name is no
  // extension, and neither is a dot that starts the name (".profile").
  const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
  qsizetype firstNonDot = nameStart;
  while (firstNonDot < path.size() && path[firstNonDot] == QLatin1Char('.')) ++firstNonDot;
  for (qsizetype i = path.size() - 1; i >= firstNonDot; --i) {
    if (app.view) app.view->DoEvents();
    if (path[i] == QLatin1Char('.')) return path.left(i + 1) + QStringLiteral("LZH");
  }
  return path + QStringLiteral(".LZH");
}

void CompressFile(App& app) {
  AppState& st = app.st;
  st.DialogDir = ReadDialogFolder(st, QStringLiteral("SavePath"));
  for (;;) {
    const QString chosen = app.dialogs->OpenFile(compressDialog(st.DialogDir));
    if (chosen.isEmpty()) return;
    if (CompressChosenFile(app, chosen)) return;
  }
}

bool CompressChosenFile(App& app, const QString& chosen) {
  AppState& st = app.st;
  Dialogs& dialogs = *app.dialogs;
  if (chosen.right(4).toUpper() == QStringLiteral(".LZH")) {
    dialogs.MsgBox(QStringLiteral("このファイルは圧縮対象ではありません。"), kMsgCritical,
                   QStringLiteral("ダメです"));
    return false;
  }
  // The current archive changes only with the listing of the new one, so
  // that the list and the archive Run and Save use always agree.
  const QString archive = DeriveArchiveName(app, chosen);
  // A name the command line cannot carry whole would name another file.
  if (!ArgumentPassesWhole(chosen) || !ArgumentPassesWhole(archive)) {
    dialogs.MsgBox(QStringLiteral("このファイルは名前に扱えない文字の並びがあるため圧縮できません。\r\n") + chosen,
                   kMsgCritical, QStringLiteral("ダメです"));
    return false;
  }
  if (QFileInfo(archive).isFile() &&
      dialogs.MsgBox(QStringLiteral("同じ名前の書庫が存在します。上書きしますか？"), kMsgQuestion,
                     QStringLiteral("どうしましょう？？")) != kMsgYes) {
    return false;
  }
  StoreSettings(app, {{st.ExeName, QStringLiteral("SavePath"), DirectoryOf(chosen)}});
  // A file chosen through a symbolic link is compressed for what it holds:
  // a link entry alone, its target relative to a folder the archive may
  // never meet again, would leave an archive without the file.
  const int result = RunArchiveCommand(app, AddCommandLine(archive, chosen, QFileInfo(chosen).isSymLink()));
  if (result != 0) {
    dialogs.MsgBox(QStringLiteral("ファイルの圧縮に失敗しました。\r\n") +
                       FailureReason(result, st.CommandOutput, DirectoryOf(archive)),
                   kMsgCritical, QStringLiteral("困りました"));
    return false;
  }
  dialogs.MsgBox(QStringLiteral("圧縮が終わりました。"), kMsgInformation, QStringLiteral("よかったね"));
  if (st.DelFile == 1) DeleteSourceFile(app, chosen);
  st.ArchivePath = archive;
  OpenArchive(app);
  return true;
}

void DeleteSourceFile(App& app, const QString& path) {
  if (app.st.DelQuery == 1 && app.dialogs->MsgBox(QStringLiteral("圧縮したファイルを削除しますか？"),
                                                  kMsgQuestion, QStringLiteral("どうする？？")) != kMsgYes) {
    return;
  }
  // A file that is gone already needs no deleting; one still there is
  // reported, so that the user does not take it for deleted.
  if (QFile::remove(path) || !(QFileInfo::exists(path) || QFileInfo(path).isSymLink())) return;
  app.dialogs->MsgBox(QStringLiteral("圧縮したファイルを削除できませんでした。\r\n") + path, kMsgCritical,
                      QStringLiteral("困りました"));
}
