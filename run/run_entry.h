// Running an entry: extract, start the associated program, wait.
#pragma once

#include <QString>

struct App;

// Runs the entry at list index listIndex (0 is EntryNames(1)). True when
// its program was started and has ended; false when the run stopped before
// (the question closed unanswered, a failed write-back, extraction or
// start, each reported).
bool RunEntry(App& app, int listIndex);
// Extracts EntryNames(entryIndex) into folder, a run folder of the work
// folder, and adds it to Extracted; 0 on success, otherwise the library's
// failure number.
int ExtractEntry(App& app, int entryIndex, const QString& folder);
