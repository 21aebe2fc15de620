#include "app/quit_program.h"

#include "core/app.h"
#include "core/main_view.h"
#include "core/settings.h"
#include "platform/process_exit.h"
#include "run/change_test.h"

bool StoreMainPosition(App& app) {
  const QString section = QStringLiteral("MainForm");
  return WriteSettings(app.st, {{section, QStringLiteral("Top"), NumberText(app.view->TopTwips())},
                                {section, QStringLiteral("Left"), NumberText(app.view->LeftTwips())}});
}

void QuitProgram(App& app) {
  // The question "ファイルが更新されています" / "保存しますか" when FileSave is 1 and
  // an extracted file is newer than its Time; Yes writes them back. A file
  // that is gone counts as unchanged: there is nothing to write back.
  // Closed without an answer, the question keeps the program and the edit;
  // a write-back that failed is kept for the next start, so quitting goes on.
  if (OfferWriteBack(app) == WriteBackOffer::Cancelled) return;
  if (!StoreMainPosition(app)) ReportSettingsNotSaved(app);
  app.exiter->EndNow();
}
