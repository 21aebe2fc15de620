// Opening and listing an archive.
#pragma once

#include <QString>

struct App;

void ChooseArchive(App& app);
void OpenArchive(App& app);
bool ListArchive(App& app);
QString DirectoryOf(const QString& path);
