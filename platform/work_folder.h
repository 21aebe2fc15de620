// The work folder: where an entry is extracted to be run, emptied before
// every run. Whoever can put something at its place could have the program
// empty another folder or extract into it, and whoever can write into it
// could swap the extracted file before its program opens it; so it must be
// a real folder of this user that nobody else may write to.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

// Creates folder (mode 0700, its missing parents too) when it is missing;
// then checks it: not a symbolic link, a folder, owned by this user, not
// writable by group or others; then holds it for this process (a lock
// kept until the process ends, taken again at once by later calls) unless
// another process holds it. Returns an empty string when it may be used,
// otherwise the reason, for a message box.
QString PrepareWorkFolder(const QString& folder);

// The reason PrepareWorkFolder gives when another process (a second
// KOBUNE that could not find this one) holds the folder: two instances
// would empty each other's extracted files and write back each other's
// edits.
QString WorkFolderInUseReason();

// Makes each missing folder of path, each only for its owner (as the
// per-user base folders are); one that exists is left as it is. 0, or the
// errno of the mkdir that failed.
int MakeFoldersForOwner(const std::string& path);

// The message box text for a work folder PrepareWorkFolder refused.
QString WorkFolderRefusedText(const QString& folder, const QString& reason);

// Removes everything inside folder, never following a symbolic link: a
// link is removed, not what it points to, and a folder that is itself a
// link (or no folder) is left alone. Returns what could not be removed,
// each as "PATH（REASON）" (a folder 4096 levels down is left with what
// it holds); empty when everything went.
QStringList EmptyFolderWithoutFollowingLinks(const QString& folder);

// "PATH（REASON）": how a path that could not be removed is named, with the
// system's reason for errno err.
QString NotRemovedLine(const QString& path, int err);
