#include "run/save_entry.h"

#include <QStringList>

#include "archive/archive_command.h"
#include "archive/choose_archive.h"
#include "archive/failure_reason.h"
#include "core/app.h"
#include "core/extracted_files.h"
#include "platform/dialogs.h"
#include "run/pending_write_back.h"

namespace {

// The edit is not in the archive: say where it is, and keep it counted as
// changed, so that neither the next run nor Quit drops it unasked.
void reportFailure(App& app, const ExtractedFile& file, int r) {
  const AppState& st = app.st;
  app.dialogs->MsgBox(QStringLiteral("ファイルの圧縮保存に失敗しました\r\n") +
                          FailureReason(r, st.CommandOutput, DirectoryOf(file.Archive)) +
                          QStringLiteral("\r\n変更したファイルは作業フォルダーに残っています：\r\n") + file.Path,
                      kMsgCritical, QStringLiteral("困りました"));
}

}  // namespace

bool SaveEntry(App& app) { return SaveExtractedFiles(app, PendingWriteBacks(app.st)); }

bool SaveExtractedFiles(App& app, const std::vector<size_t>& which) {
  AppState& st = app.st;
  // A file that is gone (deleted or moved by its program, or never
  // extracted) has nothing to write back.
  std::vector<size_t> pending;
  for (const size_t i : which)
    if (i < st.Extracted.size() && ExtractedFileChanged(st, st.Extracted[i])) pending.push_back(i);
  bool all = true;
  QStringList damaged;
  for (const size_t i : pending) {
    ExtractedFile& file = st.Extracted[i];
    if (const int r = FreshenEntry(app, file); r != 0) {
      reportFailure(app, file, r);
      all = false;
      continue;
    }
    if (const std::optional<FileTime> now = ModificationTime(file.Path)) file.Time = *now;
    if (const QString notes = DamageNotes(st.CommandOutput); !notes.isEmpty()) damaged << notes;
  }
  if (!pending.empty()) StorePendingWriteBack(app);
  // The edit is in, but entries the rewrite copied as they were have
  // damaged data: the user should hear of it before relying on them.
  if (!damaged.isEmpty())
    app.dialogs->MsgBox(QStringLiteral("ファイルを圧縮保存しました\r\n") +
                            QStringLiteral("書庫の中の次のファイルは壊れたまま残っています：\r\n") +
                            damaged.join(QStringLiteral("\r\n")),
                        kMsgInformation, QStringLiteral("注意"));
  return all;
}

QString DamageNotes(const std::string& commandOutput) {
  QStringList lines;
  for (const QString& line : QString::fromUtf8(commandOutput.c_str()).split(u'\n'))
    if (line.startsWith(QLatin1String("note: "))) lines << line.mid(6).trimmed();
  return lines.join(QStringLiteral("\r\n"));
}

int FreshenEntry(App& app, const ExtractedFile& file) {
  // The archive and entry remembered at the extraction, not whatever is
  // selected or current now: another archive may have been opened since.
  return RunArchiveCommand(app, FreshenCommandLine(file.Archive, FolderOf(file), file.Entry));
}
