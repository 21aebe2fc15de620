#include "archive/dialog_folder.h"

#include "app/app_state.h"
#include "platform/profile.h"

QString ReadDialogFolder(const AppState& st, const QString& key) {
  // The root of the program's drive on Windows; the one root here.
  return ReadProfileText(st, st.ExeName, key, QStringLiteral("/"), kDialogDirSize);
}
