// 検査 and 削除 of the File menu: checking the current archive and deleting
// the selected entry from it.
#pragma once

#include <QString>

struct App;
struct AppState;

// True when an extracted file has changed and is not yet written back into
// the current archive: into its entry entryName, or into any of its
// entries when entryName is empty.
bool WriteBackPendingIn(const AppState& st, const QString& entryName);

// Decodes every entry of the current archive and checks it: "異常はありません",
// or the entries that fail with the reason. Refused while a write-back into
// this archive is pending.
void TestArchive(App& app);
// Deletes the selected entry after a question, then lists the archive
// again. Refused while a write-back into that entry is pending.
void DeleteEntry(App& app);
