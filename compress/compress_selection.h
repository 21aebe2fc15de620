// LZH書庫に圧縮: the files and folders a file manager selected, into one
// new archive beside the first of them.
#pragma once

#include <QString>
#include <QStringList>

struct App;

// The new archive's path: beside the first path, named after it (a
// folder by its name, a file by its name without its extension), with
// " (2)", " (3)"... when that name is taken.
QString SelectionArchiveName(const QStringList& paths);

// Compresses the paths (folders with all they hold, each stored under its
// own name) into a new archive named by SelectionArchiveName, made first so
// that no file already there is replaced. The sources are kept. Gives the
// failure's reason, or empty on success; archive receives the new
// archive's path.
QString CompressSelection(App& app, const QStringList& paths, QString* archive = nullptr);
