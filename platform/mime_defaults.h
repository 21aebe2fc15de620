// The default applications the user's and the system's mimeapps.list
// files name for a MIME type, so that a default whose program is not
// installed is told, instead of leaving GIO to pick another program the
// user never chose.
#pragma once

#include <QString>
#include <QStringList>

// The desktop file names (such as "org.example.Viewer.desktop") that the
// [Default Applications] groups of the mimeapps.list files give for
// mimeType, in the order the files are consulted: $XDG_CONFIG_HOME,
// $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications, $XDG_DATA_DIRS/applications.
QStringList DefaultApplicationIds(const QString& mimeType);

// What to tell when no program is set for the type: how to choose one.
QString HowToChooseAProgram(const QString& mimeType);
