// The command lines the program gives the archiver, and the one way of
// running them.
#pragma once

#include <QString>
#include <QStringList>

struct App;

// Size of the output buffer handed to the archiver with every command.
inline constexpr int kCommandOutputSize = 2000;

// True when the text, quoted by QuoteArgument, reaches the archiver as
// itself. Not so for a text with trailing blanks (cut by the quoting) or
// with a double quote followed by a blank (it would end the quoted
// argument there): such a name would arrive as another one.
bool ArgumentPassesWhole(const QString& text);

// Sets ArchiveCommand, runs it with the main window as owner and the output
// in CommandOutput; gives the result read as signed 16-bit (0 is success).
// outputSize: room for the library's output; a command that reports on
// every entry (t) needs more than the usual buffer.
int RunArchiveCommand(App& app, const QString& commandLine, int outputSize = kCommandOutputSize);

// "e ARCHIVE FOLDER/ ENTRY": extract one entry into a folder.
QString ExtractCommandLine(const QString& archivePath, const QString& folder, const QString& entryName);
// "e ARCHIVE FOLDER/ ENTRY..." for the entries named, each an entry's
// exact name (which selects that entry alone, even holding "*" or "?");
// "e ARCHIVE FOLDER/" extracts every entry when none is named.
QString ExtractCommandLine(const QString& archivePath, const QString& folder, const QStringList& entryNames);
// "f ARCHIVE FOLDER/ ENTRY": freshen one entry from a folder. The entry is
// quoted exactly as in the extract line, so that a name with blanks names
// the same entry in both.
QString FreshenCommandLine(const QString& archivePath, const QString& folder, const QString& entryName);
// "a ARCHIVE FILE": add a file to an archive. The library stores a
// symbolic link as a link; "a -L ARCHIVE FILE" (followLink) stores the file
// it leads to under the link's name instead.
QString AddCommandLine(const QString& archivePath, const QString& filePath, bool followLink = false);
// "a -r ARCHIVE FILE...": adds files, and folders with what they hold,
// each stored under its own name (its last component) as the folder part
// of an absolute path is dropped.
QString AddFilesCommandLine(const QString& archivePath, const QStringList& paths);
// "t ARCHIVE": decode every entry and check its CRC ("ok  NAME" per entry).
QString TestCommandLine(const QString& archivePath);
// "d ARCHIVE ENTRY": delete one entry, named as in the extract line.
QString DeleteCommandLine(const QString& archivePath, const QString& entryName);
