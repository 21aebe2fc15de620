// Making a program the user's default for file types, as the desktop's
// "Open With" settings do: for this user only (GIO writes the user's
// mimeapps.list), never for other users or the system.
#pragma once

#include <QString>
#include <QStringList>

// Makes the installed desktop entry desktopId ("kobune.desktop") the default
// application of each type for this user. False, with the reason in error,
// when the entry is not installed where the desktop finds it or a type
// could not be set; the types set before the failure stay set.
bool SetUserDefaultApplication(const QString& desktopId, const QStringList& mimeTypes, QString* error);
