// The change test over the files the runs extracted: a file counts as
// changed (its write-back pending) when its modification time is later than
// the time it last matched its entry.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/app_state.h"

// A file's modification time with full resolution; nothing when there is
// no file at the path.
std::optional<FileTime> ModificationTime(const QString& path);

// True when the file lies inside the work folder and is newer than its
// Time. False when it is gone, and for a path that points outside the work
// folder (which is never written back).
bool ExtractedFileChanged(const AppState& st, const ExtractedFile& file);
// The indices into Extracted of the files whose write-back is pending.
std::vector<size_t> PendingWriteBacks(const AppState& st);
bool AnyWriteBackPending(const AppState& st);

// The folder the file's entry was extracted into: its path without the
// entry's name.
QString FolderOf(const ExtractedFile& file);

// True when both paths name the same file (or, for files that are gone,
// the same path).
bool SameFile(const QString& a, const QString& b);

// One line per pending file for the questions and Save: the entry, and the
// archive it goes back to.
QString PendingFileLines(const AppState& st, const std::vector<size_t>& which);
