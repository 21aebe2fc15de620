#include "archive/choose_archive.h"

#include "app/app.h"

void ChooseArchive(App&) {}
void OpenArchive(App&) {}
bool ListArchive(App&) { return false; }
QString DirectoryOf(const QString& path) { return path; }
