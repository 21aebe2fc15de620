// Starting the program associated with an extracted entry.
#pragma once

#include <QString>

struct App;

// The command line from the association lookup's answer buffer: the text
// before the first NUL, joined by one blank to the first stretch after the
// NULs that follow it (without the buffer's last character, its closing
// NUL); outer blanks of the buffer are ignored. Empty when the buffer holds
// no NUL.
QString RebuildCommandLine(const QString& buffer);

// Looks up and starts the program for entry i (an EntryNames index), just
// extracted into the last run's folder, and keeps it in ProcInfo. False after showing the failure box.
bool StartAssociatedApp(App& app, int entryIndex);
