#include "run/run_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "archive/archive_command.h"
#include "archive/failure_reason.h"
#include "core/app.h"
#include "core/main_view.h"
#include "platform/dialogs.h"
#include "platform/run_folders.h"
#include "platform/work_folder.h"
#include "run/change_test.h"
#include "run/extracted_file_watch.h"
#include "run/pending_write_back.h"
#include "run/run_text.h"
#include "run/start_associated_app.h"
#include "run/wait_for_app.h"

bool RunEntry(App& app, int listIndex) {
  // Nothing of an earlier run is removed: its program may still have the
  // file open and save it later. A change pending is asked about all the
  // same, before this run's program takes the user's attention; when its
  // write-back failed or the question was closed unanswered, the run stops.
  if (OfferWriteBack(app) != WriteBackOffer::GoOn) return false;
  // Checked again at every run: the folder may have been swapped since the
  // start, and it is extracted into next.
  QString why = PrepareWorkFolder(app.st.TempDir);
  const QString folder = why.isEmpty() ? MakeRunFolder(app.st.TempDir) : QString();
  if (why.isEmpty() && folder.isEmpty()) why = QStringLiteral("フォルダーを作れません");
  if (!why.isEmpty()) {
    app.dialogs->MsgBox(WorkFolderRefusedText(app.st.TempDir, why), kMsgCritical, QStringLiteral("困りました"));
    return false;
  }
  if (const int r = ExtractEntry(app, listIndex + 1, folder); r != 0) {
    // The archive may have been deleted or replaced since it was listed, or
    // the library refused the entry: say so, with the library's reason.
    ReportNotRemoved(RemoveFromWorkFolder(app.st.TempDir, folder));
    app.dialogs->MsgBox(QStringLiteral("ファイルの取り出しに失敗しました\r\n") +
                            FailureReason(r, app.st.CommandOutput, app.st.TempDir),
                        kMsgCritical, QStringLiteral("困りました"));
    return false;
  }
  if (!StartAssociatedApp(app, listIndex + 1)) return false;
  WaitForApp(app);
  return true;
}

int ExtractEntry(App& app, int entryIndex, const QString& folder) {
  AppState& st = app.st;
  const QString name = EntryName(st, entryIndex);
  const int r = RunArchiveCommand(app, ExtractCommandLine(st.ArchivePath, folder, name));
  if (r != 0) return r;
  ExtractedFile file;
  file.Path = TrimBlanks(folder + name);
  file.Archive = st.ArchivePath;
  file.Entry = name;
  file.Time = ModificationTime(file.Path).value_or(0);
  st.Extracted.push_back(file);
  app.view->SetSaveMenuEnabled(true);
  StorePendingWriteBack(app);
  return r;
}
