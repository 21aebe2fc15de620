#include "run/entry_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include "archive/archive_command.h"
#include "archive/choose_archive.h"
#include "archive/failure_reason.h"
#include "core/app.h"
#include "core/main_view.h"
#include "platform/dialogs.h"
#include "core/extracted_files.h"
#include "run/pending_write_back.h"
#include "run/run_text.h"

namespace {

const QString kTitle = QStringLiteral("検査");
// Room for one "ok  NAME" line per entry of a large archive.
constexpr int kTestOutputSize = 8 * 1024 * 1024;
// A longer list of failing entries is cut, with the number left out.
constexpr int kFailuresShown = 20;

// The pending files of the current archive (of its entry entryName, or of
// any entry when entryName is empty).
std::vector<size_t> pendingIn(const AppState& st, const QString& entryName) {
  std::vector<size_t> which;
  for (const size_t i : PendingWriteBacks(st)) {
    const ExtractedFile& f = st.Extracted[i];
    if (SameFile(f.Archive, st.ArchivePath) && (entryName.isEmpty() || entryName == f.Entry)) which.push_back(i);
  }
  return which;
}

bool refusedForPendingWriteBack(App& app, const QString& entryName) {
  const std::vector<size_t> which = pendingIn(app.st, entryName);
  if (which.empty()) return false;
  app.dialogs->MsgBox(QStringLiteral("変更したファイルがまだ書庫に保存されていません。\r\n") +
                          QStringLiteral("先に保存してください：\r\n") + PendingFileLines(app.st, which),
                      kMsgCritical, QStringLiteral("ダメです"));
  return true;
}

// The listed entries that the test did not pass; empty when the output was
// cut before its end and so cannot tell.
QStringList failedEntries(const AppState& st, int listed, const std::string& output) {
  if (output.size() + 1 >= static_cast<size_t>(kTestOutputSize)) return {};
  QSet<QString> passed;
  for (const QString& line : QString::fromUtf8(output.c_str()).split(u'\n'))
    if (line.startsWith(QLatin1String("ok  "))) passed.insert(line.mid(4));
  QStringList failed;
  for (int i = 1; i <= listed; ++i)
    if (!passed.contains(EntryName(st, i))) failed << EntryName(st, i);
  return failed;
}

}  // namespace

bool WriteBackPendingIn(const AppState& st, const QString& entryName) { return !pendingIn(st, entryName).empty(); }

void TestArchive(App& app) {
  AppState& st = app.st;
  if (st.ArchivePath.isEmpty() || refusedForPendingWriteBack(app, QString())) return;
  const int r = RunArchiveCommand(app, TestCommandLine(st.ArchivePath), kTestOutputSize);
  if (r == 0) {
    app.dialogs->MsgBox(QStringLiteral("異常はありません"), kMsgInformation, kTitle);
    return;
  }
  QStringList failed = failedEntries(st, app.view->ListCount(), st.CommandOutput);
  QString text = QStringLiteral("書庫に異常があります\r\n") + FailureReason(r);
  if (!failed.isEmpty()) {
    const qsizetype all = failed.size();
    if (all > kFailuresShown) failed = failed.mid(0, kFailuresShown);
    text += QStringLiteral("\r\n異常のあるファイル：\r\n") + failed.join(QStringLiteral("\r\n"));
    if (all > kFailuresShown) text += QStringLiteral("\r\nほか ") + QString::number(all - kFailuresShown) + u'件';
  } else {
    text = QStringLiteral("書庫に異常があります\r\n") + FailureReason(r, st.CommandOutput);
  }
  app.dialogs->MsgBox(text, kMsgCritical, kTitle);
}

void DeleteEntry(App& app) {
  AppState& st = app.st;
  const int index = app.view->ListIndex();
  if (index < 0 || st.ArchivePath.isEmpty()) return;
  const QString name = EntryName(st, index + 1);
  if (name.isEmpty() || refusedForPendingWriteBack(app, name)) return;
  // Enter keeps the entry: the question's はい cannot be undone.
  if (app.dialogs->MsgBox(QStringLiteral("書庫から削除しますか？\r\n") + name, kMsgQuestion | kMsgDefaultNo,
                          QStringLiteral("どうする？？")) != kMsgYes)
    return;
  const int r = RunArchiveCommand(app, DeleteCommandLine(st.ArchivePath, name));
  if (r != 0)
    app.dialogs->MsgBox(QStringLiteral("ファイルの削除に失敗しました\r\n") +
                            FailureReason(r, st.CommandOutput, QFileInfo(st.ArchivePath).absolutePath()),
                        kMsgCritical, QStringLiteral("困りました"));
  else
    // Its extracted files have nowhere to go back to.
    ForgetExtractedEntry(app, st.ArchivePath, name);
  // The list shows what the archive holds now, also after a failure.
  OpenArchive(app);
}
