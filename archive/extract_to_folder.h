// 展開: entries of the current archive into a folder the user chooses,
// under their stored paths.
#pragma once

#include <QString>
#include <QStringList>

struct App;

enum class ExtractWhich { Selected, All };

// Asks for the folder (starting in the one used last, settings key
// ExtractPath), asks before each file that is already there (Yes, No, Yes
// to all; a No leaves that file as it is), then extracts the entries kept
// in one archiver command, whose rules decide what may be written (no name
// outside the folder, no write through a link). Ends with a box that says
// how it went. Selected with no entry selected does nothing.
void ExtractToFolder(App& app, ExtractWhich which);

// What one extraction into a folder came to: ran is false when nothing was
// left to extract (every file there kept); failure is the reason when the
// archiver failed, empty on success.
struct FolderExtraction {
  bool ran = false;
  QString failure;
};

// The part of 展開 after the folder is known: asks before each named file
// already in folder, boxes the names the command line cannot carry, and
// extracts the rest of archive's entries in one command (everything: the
// names are all the archive holds, so that none need be named).
FolderExtraction ExtractEntriesInto(App& app, const QString& archive, const QStringList& names, bool everything,
                                    const QString& folder);

// The failure box of 展開, with its reason (one line or several).
void ShowExtractFailure(App& app, const QString& detail);
