// Turning a desktop entry's Exec line into the argument vector that opens
// one local file, by the field-code rules of the Desktop Entry format.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct DesktopEntryFacts {
  QString exec;      // the Exec value, as the key-file reader gives it
  QString icon;      // Icon, empty when the entry has none
  QString name;      // Name in the current language
  QString location;  // the desktop file's path, empty when unknown
};

// The arguments for opening filePath; the first is the program as written
// in the Exec line. Nothing when the line cannot be parsed or names no
// program.
std::optional<QStringList> ExpandExecLine(const DesktopEntryFacts& entry, const QString& filePath);

// The argument vector that runs argv inside a terminal emulator: the first
// of x-terminal-emulator and the common terminals found on PATH. Nothing
// when none is installed.
std::optional<QStringList> InTerminal(const QStringList& argv);
