// The work folder's own folders, one per run of an entry, so that a run
// never removes a file another program may still have open, and the checks
// that a path kept from an earlier start still names a file of ours.
#pragma once

#include <QString>
#include <QStringList>

// Makes a new folder in the work folder (named by a number no folder there
// has yet, only for its owner); its path with a trailing "/", or an empty
// text when none could be made.
QString MakeRunFolder(const QString& workFolder);

// Removes the item of the work folder that path lies in (its run folder
// with all it holds, or the file itself when it lies directly in the work
// folder), never following a symbolic link. Nothing outside is touched.
// Returns what could not be removed, as EmptyFolderWithoutFollowingLinks
// names it.
QStringList RemoveFromWorkFolder(const QString& workFolder, const QString& path);

// Removes every item of the work folder except those named in keep (names
// of its items) and those holding a file some process has open. Returns
// what could not be removed.
QStringList RemoveWorkFolderExcept(const QString& workFolder, const QStringList& keep);

// One line on standard error for each of what could not be removed: the
// removals are tidying that nobody waits for, so they stop nothing, but
// what stays is said.
void ReportNotRemoved(const QStringList& notRemoved);

// The paths below folder that a process of this user has open, as /proc
// tells them.
QStringList FilesHeldOpenBelow(const QString& folder);

// Empty when path is a regular file below folder reached without following
// any symbolic link and without "." or ".." in its path; otherwise why not,
// for a line on standard error.
QString WhyNotAFileBelow(const QString& folder, const QString& path);
