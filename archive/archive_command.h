// The command lines the program gives the archiver, and the one way of
// running them.
#pragma once

#include <QString>

struct App;

// Size of the output buffer handed to the archiver with every command.
inline constexpr int kCommandOutputSize = 2000;

// Sets ArchiveCommand, runs it with the main window as owner and the output
// in CommandOutput; gives the result read as signed 16-bit (0 is success).
int RunArchiveCommand(App& app, const QString& commandLine);

// "e ARCHIVE FOLDER/ ENTRY": extract one entry into a folder.
QString ExtractCommandLine(const QString& archivePath, const QString& folder, const QString& entryName);
// "f ARCHIVE FOLDER/ ENTRY": freshen one entry from a folder. The entry is
// quoted exactly as in the extract line, so that a name with blanks names
// the same entry in both.
QString FreshenCommandLine(const QString& archivePath, const QString& folder, const QString& entryName);
// "a ARCHIVE FILE": add a file to an archive.
QString AddCommandLine(const QString& archivePath, const QString& filePath);
