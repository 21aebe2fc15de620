// The program's entry routine: single instance, environment, main window.
#pragma once

#include <QString>
#include <QStringList>

struct App;
class QWidget;
class SingleInstance;

// The process's entry: the start-up sequence, then the window events.
int KobuneMain(int argc, char** argv);

// Returns when this start is to carry on; when a running instance took
// over (it comes to the front and opens archivePath, when one is given),
// ends the process instead.
void ActivatePreviousInstance(App& app, SingleInstance& instance, const QString& archivePath);

// A running instance that does not answer (stopped, or hung) cannot take
// the archive: the box says so and names the archive, so that it is not
// dropped without a word.
void TellInstanceBusy(App& app, const QString& archivePath);

// In the running instance, for a later start: the window active last (a
// modal dialog when one is open, else the main window) comes to the front,
// restored when it is minimized.
void RaiseLastActiveWindow(QWidget* mainWindow);

// The archive path of the command line: the arguments joined by single
// blanks and trimmed of blanks (one path, quotes and all). A relative path
// is taken from startDir, the folder the program was started from. Empty
// when no file is there.
QString CommandLinePath(const QStringList& arguments, const QString& startDir);
