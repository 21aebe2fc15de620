// The questions about the extracted files whose write-back is pending, on
// quitting and before a run (the change test itself: core/extracted_files.h).
#pragma once

#include <QString>

#include "core/extracted_files.h"

struct App;

// What came of the question on quitting and before a run.
enum class WriteBackOffer {
  GoOn,        // nothing pending, written back, or declined with いいえ
  Cancelled,   // the box was closed without an answer: do not go on
  SaveFailed,  // はい, and a write-back failed: that file must not be dropped
};

// When FileSave is 1 and any extracted file changed, asks once whether to
// write them back: はい writes every one back (SaveEntry), いいえ discards
// them (DiscardPendingFiles). Only いいえ discards a change.
WriteBackOffer OfferWriteBack(App& app);

// The question's text: the fixed two lines, then, when more than one file
// is pending or one goes back to an archive other than the one listed, a
// line for each file.
QString WriteBackQuestion(const AppState& st);
