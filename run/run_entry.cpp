#include "run/run_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "archive/archive_command.h"
#include "archive/failure_reason.h"
#include "core/app.h"
#include "core/main_view.h"
#include "platform/dialogs.h"
#include "platform/work_folder.h"
#include "run/change_test.h"
#include "run/extracted_file_watch.h"
#include "run/pending_write_back.h"
#include "run/run_text.h"
#include "run/start_associated_app.h"
#include "run/wait_for_app.h"

bool RunEntry(App& app, int listIndex) {
  StopWatchingExtractedFile(app);
  // Emptying the work folder would drop a changed file without a word; when
  // its write-back failed or the question was closed unanswered, the run
  // stops and the file stays.
  if (OfferWriteBack(app) != WriteBackOffer::GoOn) return false;
  // Checked again at every run: the folder may have been swapped since the
  // start, and it is emptied and extracted into next.
  if (const QString why = PrepareWorkFolder(app.st.TempDir); !why.isEmpty()) {
    app.dialogs->MsgBox(WorkFolderRefusedText(app.st.TempDir, why), kMsgCritical, QStringLiteral("困りました"));
    return false;
  }
  EmptyWorkFolder(app.st.TempDir);
  if (const int r = ExtractEntry(app, listIndex + 1); r != 0) {
    // The archive may have been deleted or replaced since it was listed, or
    // the library refused the entry: say so, with the library's reason.
    app.dialogs->MsgBox(QStringLiteral("ファイルの取り出しに失敗しました\r\n") +
                            FailureReason(r, app.st.CommandOutput, app.st.TempDir),
                        kMsgCritical, QStringLiteral("困りました"));
    return false;
  }
  if (!StartAssociatedApp(app, listIndex + 1)) return false;
  WaitForApp(app);
  return true;
}

int ExtractEntry(App& app, int entryIndex) {
  AppState& st = app.st;
  const QString name = EntryName(st, entryIndex);
  st.ExtractedPath = TrimBlanks(st.TempDir + name);
  st.ExtractedArchive = st.ArchivePath;
  st.ExtractedEntry = name;
  const int r = RunArchiveCommand(app, ExtractCommandLine(st.ArchivePath, st.TempDir, name));
  if (r == 0) {
    st.ExtractedTime = ModificationTime(st.ExtractedPath).value_or(0);
    app.view->SetSaveMenuEnabled(true);
    StorePendingWriteBack(app);
  }
  return r;
}

void EmptyWorkFolder(const QString& tempDir) {
  // Without a work folder there is nothing of ours to remove; never empty
  // whatever folder happens to be current, nor anything through a link.
  EmptyFolderWithoutFollowingLinks(tempDir);
}
