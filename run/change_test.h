// The change test shared by the wait, the write-back and the question on
// quitting: the extracted file counts as changed when ExtractedTime is
// earlier than its modification time now.
#pragma once

#include <QString>
#include <optional>

#include "core/app_state.h"

struct App;

// A file's modification time with full resolution; nothing when there is
// no file at the path.
std::optional<FileTime> ModificationTime(const QString& path);

// True when a file lies at ExtractedPath, inside the work folder, and is
// newer than ExtractedTime. False before any extraction, when the file is
// gone, and for a refused name that points outside the work folder.
bool ExtractedFileChanged(const AppState& st);

// What came of the question on quitting and before a run.
enum class WriteBackOffer {
  GoOn,        // nothing pending, written back, or declined with いいえ
  Cancelled,   // the box was closed without an answer: do not go on
  SaveFailed,  // はい, and the write-back failed: the file must not be dropped
};

// The question on quitting and before the next run replaces the file:
// when FileSave is 1 and the extracted file changed, asks whether to write
// it back and, on Yes, does so (SaveEntry). Only No discards the change.
WriteBackOffer OfferWriteBack(App& app);
