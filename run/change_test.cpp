#include "run/change_test.h"

#include "core/app.h"
#include "platform/dialogs.h"
#include "run/pending_write_back.h"
#include "run/save_entry.h"

QString WriteBackQuestion(const AppState& st) {
  QString text = QStringLiteral("ファイルが更新されています") + QStringLiteral("\r\n") + QStringLiteral("保存しますか");
  const std::vector<size_t> pending = PendingWriteBacks(st);
  bool named = pending.size() > 1;
  for (const size_t i : pending) named = named || !SameFile(st.Extracted[i].Archive, st.ArchivePath);
  if (named) text += QStringLiteral("\r\n\r\n") + PendingFileLines(st, pending);
  return text;
}

WriteBackOffer OfferWriteBack(App& app) {
  if (app.st.FileSave != 1 || !AnyWriteBackPending(app.st)) return WriteBackOffer::GoOn;
  switch (app.dialogs->MsgBox(WriteBackQuestion(app.st), kMsgQuestion, QStringLiteral("どうする？？"))) {
    case kMsgYes:
      return SaveEntry(app) ? WriteBackOffer::GoOn : WriteBackOffer::SaveFailed;
    case kMsgNo:
      // Declined: the files go, and the next start does not ask again.
      DiscardPendingFiles(app);
      return WriteBackOffer::GoOn;
    default:
      return WriteBackOffer::Cancelled;
  }
}
