#include "archive/failure_reason.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <lzh/error.h>
#include <lzh/result_codes.h>

#include "core/settings.h"

namespace {

// One past the last error code the library describes.
constexpr int kErrorCodes = static_cast<int>(lzh::ErrorCode::OutOfMemory) + 1;

// A failed read or write: where the program knows the folder written to,
// it says which of the two usual causes holds.
QString ioReason(const QString& writeFolder) {
  if (!writeFolder.isEmpty()) {
    const QByteArray folder = QFile::encodeName(writeFolder);
    if (::access(folder.constData(), W_OK) != 0) return QStringLiteral("書き込みできない場所です");
    struct statvfs fs;
    if (::statvfs(folder.constData(), &fs) == 0 && fs.f_bavail == 0) return QStringLiteral("ディスクがいっぱいです");
  }
  return QStringLiteral("ファイルの読み書きに失敗しました");
}

QString reasonOf(int code, const QString& writeFolder) {
  switch (code) {
    case lzh::kResultBadCommandLine: return QStringLiteral("書庫への指示が正しくありません");
    case lzh::kResultArchiveMissing: return QStringLiteral("書庫が見つかりません");
    case lzh::kResultNotAnArchive: return QStringLiteral("LZH書庫ではありません");
    case lzh::kResultBrokenHeader: return QStringLiteral("書庫が壊れています（ヘッダーの異常）");
    case lzh::kResultUnsupportedMethod: return QStringLiteral("対応していない圧縮方式です");
    case lzh::kResultCorruptData: return QStringLiteral("書庫が壊れています（データの異常）");
    case lzh::kResultCrcMismatch: return QStringLiteral("書庫が壊れています（CRCが一致しません）");
    case lzh::kResultEntryNotFound: return QStringLiteral("書庫にそのファイルがありません");
    case lzh::kResultSourceMissing: return QStringLiteral("元のファイルが見つかりません");
    case lzh::kResultIoError: return ioReason(writeFolder);
    case lzh::kResultArchiveChanged: return QStringLiteral("書庫がほかのプログラムに変更されました");
    case lzh::kResultInterrupted: return QStringLiteral("処理が中断されました");
    case lzh::kResultUnsafePath: return QStringLiteral("安全でない名前のファイルです");
    case lzh::kResultNameTooLong: return QStringLiteral("ファイル名が長すぎます");
    case lzh::kResultNameEncoding: return QStringLiteral("ファイル名の文字を変換できません");
    case lzh::kResultBufferTooSmall: return QStringLiteral("ファイル名が長すぎます");
    case lzh::kResultBadHandle: return QStringLiteral("書庫を開けません");
    case lzh::kResultTooLarge: return QStringLiteral("大きすぎて扱えません");
    case lzh::kResultNoMoreEntries: return QStringLiteral("書庫にファイルがありません");
    case lzh::kResultNotNewer: return QStringLiteral("書庫の中のほうが新しいファイルです");
    case lzh::kResultFileExists: return QStringLiteral("同じ名前のファイルがすでにあります");
    case lzh::kResultOutOfMemory: return QStringLiteral("メモリが足りません");
    case lzh::kResultSkippedFiles: return QStringLiteral("読めないファイルがあり、それを除いて追加しました");
    case lzh::kResultInternalError:
      return QStringLiteral("書庫ライブラリの内部エラーです");
    default: return QStringLiteral("原因のわからないエラーです（") + NumberText(code) + QStringLiteral("）");
  }
}

// The library writes "ARCHIVE: WHAT[ in ENTRY][ at offset N][ (DETAIL)]",
// or "ENTRY: no such entry in ARCHIVE", in English. Only the archive and
// entry it names are shown, each on a line of its own, under the reason.
QStringList subjectsOf(const QString& line) {
  static const QStringList what = [] {
    QStringList l;
    for (int c = static_cast<int>(lzh::ErrorCode::Ok) + 1; c < kErrorCodes; ++c)
      l << QString::fromUtf8(lzh::describe(static_cast<lzh::ErrorCode>(c)));
    return l;
  }();
  for (const QString& w : what) {
    const qsizetype at = line.indexOf(QStringLiteral(": ") + w);
    if (at < 0) continue;
    QString rest = line.mid(at + 2 + w.size());
    if (rest.startsWith(QLatin1String(" in "))) rest = rest.mid(4);
    else rest.clear();
    for (const QString& end : {QStringLiteral(" at offset "), QStringLiteral(" (")})
      if (const qsizetype e = rest.indexOf(end); e >= 0) rest.truncate(e);
    return QStringList{line.left(at), rest};
  }
  // Any other line names its file before the first colon.
  const qsizetype colon = line.indexOf(QStringLiteral(": "));
  return colon > 0 ? QStringList{line.left(colon)} : QStringList{};
}

QString subjectLines(const std::string& libraryText) {
  QStringList lines;
  for (QString line : QString::fromUtf8(libraryText.c_str()).split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1String("note: "))) continue;
    for (QString s : subjectsOf(line)) {
      s = s.trimmed();
      if (!s.isEmpty() && !lines.contains(s)) lines << s;
    }
  }
  QString out;
  for (const QString& l : lines) out += QStringLiteral("\r\n") + l;
  return out;
}

}  // namespace

QString FailureReason(int result, const std::string& libraryText, const QString& writeFolder) {
  return reasonOf(result, writeFolder) + subjectLines(libraryText);
}
