// Names for what the file manager's commands make beside a file: a new
// archive, a new folder. Nothing already there is ever replaced.
#pragma once

#include <QString>

// A file's own name without its extension: the text before the last "."
// of the name, unless that dot starts the name (".profile" stays whole).
QString NameStem(const QString& fileName);

// The first of folder/stem + suffix, folder/stem (2) + suffix, ... that
// names nothing (no file, folder or link); empty when none up to a
// thousand is free.
QString FreeNameIn(const QString& folder, const QString& stem, const QString& suffix);
