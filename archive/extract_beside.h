// The file manager's extraction commands, without the main window:
// ここに展開 (each archive beside itself) and 展開先を指定… (every
// archive into one folder).
#pragma once

#include <QString>
#include <QStringList>

struct App;

// The names of an archive's file entries, as the listing reads them; the
// library's result of the step that failed, or 0.
int ReadEntryNames(App& app, const QString& archive, QStringList& names);

// The one folder every entry lies in ("photos" for photos/a, photos/b/c),
// or empty when the entries lie at the top or in more than one folder.
QString SoleTopFolder(const QStringList& names);

// ここに展開: a new folder beside the archive named after it ("data" for
// data.lzh, "data (2)" when that is taken), or, when every entry lies in
// one top folder not yet beside it, straight beside it. The folder is made
// first, so that nothing already there is replaced. Gives the failure's
// reason (with the archive's path), or empty on success.
QString ExtractBeside(App& app, const QString& archive);

// 展開先を指定…: into folder, asking before each file already there as
// 展開 does. Gives the failure's reason, or empty on success or when the
// user kept every file there.
QString ExtractInto(App& app, const QString& archive, const QString& folder);
