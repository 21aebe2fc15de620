#include "app/file_manager_modes.h"

#include <QDir>
#include <QFileInfo>

#include "archive/extract_beside.h"
#include "archive/extract_to_folder.h"
#include "compress/compress_selection.h"
#include "core/app.h"
#include "platform/dialogs.h"

namespace {

const QString kCompress = QStringLiteral("--compress");
const QString kExtract = QStringLiteral("--extract");
const QString kTo = QStringLiteral("--to");
const QString kChoose = QStringLiteral("--choose-folder");

QString absolute(const QString& path, const QString& startDir) {
  QString p = QDir::isRelativePath(path) ? QDir(startDir).filePath(path) : path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return QDir::cleanPath(p);
}

std::optional<ModeRequest> refuse(QString* error, const QString& why) {
  if (error) *error = why;
  return std::nullopt;
}

}  // namespace

bool AsksForMode(const QStringList& arguments) {
  return !arguments.isEmpty() && (arguments.first() == kCompress || arguments.first() == kExtract);
}

std::optional<ModeRequest> ParseModeRequest(const QStringList& arguments, const QString& startDir, QString* error) {
  if (!AsksForMode(arguments)) return std::nullopt;
  ModeRequest request;
  request.kind = arguments.first() == kCompress ? ModeRequest::Kind::Compress : ModeRequest::Kind::Extract;
  const bool extract = request.kind == ModeRequest::Kind::Extract;
  bool optionsEnded = false, folderGiven = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (!optionsEnded && a == QStringLiteral("--")) {
      optionsEnded = true;
    } else if (!optionsEnded && extract && (a == kTo || a.startsWith(kTo + u'='))) {
      if (folderGiven) return refuse(error, QStringLiteral("--to is given twice"));
      folderGiven = true;
      QString folder = a == kTo ? QString() : a.mid(kTo.size() + 1);
      if (a == kTo && i + 1 < arguments.size()) folder = arguments[++i];
      if (folder.isEmpty())
        request.askFolder = true;
      else
        request.folder = absolute(folder, startDir);
    } else if (!optionsEnded && extract && a == kChoose) {
      if (folderGiven) return refuse(error, QStringLiteral("--to is given twice"));
      folderGiven = true;
      request.askFolder = true;
    } else if (!optionsEnded && a.startsWith(QStringLiteral("--"))) {
      return refuse(error, QStringLiteral("unknown option ") + a);
    } else if (!a.isEmpty()) {
      const QString path = absolute(a, startDir);
      if (!request.paths.contains(path)) request.paths << path;
    }
  }
  if (request.paths.isEmpty())
    return refuse(error, extract ? QStringLiteral("no archive given") : QStringLiteral("no file given"));
  return request;
}

int RunMode(App& app, const ModeRequest& request) {
  Dialogs& dialogs = *app.dialogs;
  if (request.kind == ModeRequest::Kind::Compress) {
    const QString failure = CompressSelection(app, request.paths);
    if (failure.isEmpty()) return 0;
    dialogs.MsgBox(QStringLiteral("ファイルの圧縮に失敗しました。\r\n") + failure, kMsgCritical,
                   QStringLiteral("困りました"));
    return 1;
  }
  QString folder = request.folder;
  if (request.askFolder) {
    FolderDialogRequest ask;
    ask.title = QStringLiteral("展開先のフォルダを選ぶ");
    ask.initialDir = QFileInfo(request.paths.first()).absolutePath();
    folder = dialogs.ChooseFolder(ask);
    if (folder.isEmpty()) return 0;
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  }
  QStringList failures;
  for (const QString& archive : request.paths) {
    const QString failure = folder.isEmpty() ? ExtractBeside(app, archive) : ExtractInto(app, archive, folder);
    if (!failure.isEmpty()) failures << failure;
  }
  if (failures.isEmpty()) return 0;
  ShowExtractFailure(app, failures.join(QStringLiteral("\r\n\r\n")));
  return 1;
}
