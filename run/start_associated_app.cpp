#include "run/start_associated_app.h"

#include "core/app.h"
#include "core/extracted_files.h"
#include "platform/association.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "run/run_text.h"

namespace {

// The lookup's buffer: blanks, which the answer is written over from the
// start and which RebuildCommandLine trims off after it. 255 holds a usual
// answer; the lookup grows the buffer for a longer one.
constexpr int kAnswerBufferSize = 255;

const QString kFailureStem = QStringLiteral("アプリケーションが実行できませんでした(");
const QString kFailureTitle = QStringLiteral("困りました");

}  // namespace

QString RebuildCommandLine(const QString& buffer) {
  const QString b = TrimBlanks(buffer);
  const qsizetype k = b.indexOf(QChar(0));
  if (k < 0) return QString();
  QString command = b.left(k);
  qsizetype j = k;
  while (j < b.size() && b[j] == QChar(0)) ++j;
  if (j < b.size()) command += QLatin1Char(' ') + b.mid(j, b.size() - 1 - j);
  return command;
}

bool StartAssociatedApp(App& app, int entryIndex) {
  AppState& st = app.st;
  const QString name = EntryName(st, entryIndex);
  // The run's own folder, where the entry was just extracted.
  QString folder = st.Extracted.empty() ? st.TempDir : FolderOf(st.Extracted.back());
  if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);

  QString buffer(kAnswerBufferSize, QLatin1Char(' '));
  const int r = app.association->FindExecutable(name, folder, buffer);
  if (r < kAssociationFound) {
    // The fixed line, then what the lookup knows: the file's type has no
    // program, or the program set for it is missing, and how to choose one.
    const QString detail = app.association->FailureDetail();
    app.dialogs->MsgBox(QStringLiteral("☆") + kFailureStem + NumberText(r) + QStringLiteral(")") +
                            (detail.isEmpty() ? QString() : QStringLiteral("\r\n") + detail),
                        kMsgCritical, kFailureTitle);
    return false;
  }

  st.ProcInfo = app.processes->Start(RebuildCommandLine(buffer));
  if (!st.ProcInfo) {
    app.dialogs->MsgBox(QStringLiteral("★") + kFailureStem + QStringLiteral(")"), kMsgCritical,
                        kFailureTitle);
    return false;
  }
  return true;
}
