// Opening and listing an archive.
#pragma once

#include <QString>

struct App;

// The Open command: file dialog in the remembered folder, then OpenArchive.
void ChooseArchive(App& app);
// Lists ArchivePath; shows the read-failure box, with the reason, when the
// listing fails. False after that box.
bool OpenArchive(App& app);
// Fills EntryNames and lstLZH and sets the Run and Save buttons; true when
// the count, the open, the enumeration and the close all succeeded (it
// shows no box of its own). On false, failure
// (when given) receives the library's result of the step that failed.
bool ListArchive(App& app, int* failure = nullptr);
// The folder part of a path: the text before its last "/", "/" for a file
// in the root folder, the whole path when it holds no "/".
QString DirectoryOf(const QString& path);
