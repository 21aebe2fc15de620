// The extracted files kept in the settings file (section WriteBack), so
// that an edit left in the work folder (a failed write-back, a session that
// ended, an editor that saved after KOBUNE ended) is offered again at the
// next start instead of being lost.
#pragma once

#include <QString>

struct App;

// Stores every file of Extracted: where it came from (archive, entry),
// where it is and the time it last matched the archive. Called after each
// extraction, write-back and discard. When the settings file refuses it,
// says once that a change will not survive a restart.
void StorePendingWriteBack(App& app);
// Discards the files whose write-back is pending (the user answered いいえ):
// each is removed with its run folder and its record; a record that cannot
// be removed is told as a change that may be offered again.
void DiscardPendingFiles(App& app);
// The entry (archive, entry) is gone: its files that hold no change are no
// longer watched or kept.
void ForgetExtractedEntry(App& app, const QString& archive, const QString& entry);
// At start-up: takes the stored files back into Extracted when each still
// is a regular file of the work folder, reached without a link (a record
// that is not is dropped with a line on standard error), and has changed
// since it last matched its entry. Then the work folder is emptied of
// everything else that no process holds open. The Save menu item is enabled
// for a file taken back, and Save too, and the files are watched.
void RestorePendingWriteBack(App& app);
