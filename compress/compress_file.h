// Compressing a chosen file into an archive beside it.
#pragma once

#include <QString>

struct App;

void CompressFile(App& app);
void DeleteSourceFile(App& app, const QString& path);
