// The folder a file dialog starts in, as remembered in the settings file.
#pragma once

#include <QString>

struct AppState;

// Capacity of DialogDir, passed as the buffer size of the folder read.
inline constexpr int kDialogDirSize = 250;

// The folder stored under key ("OpenPath", "SavePath") in the program's
// section; the user's home folder when the key is missing.
QString ReadDialogFolder(const AppState& st, const QString& key);
