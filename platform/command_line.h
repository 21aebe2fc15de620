// The one quoting rule between the association lookup, which writes a
// program and its arguments as text, and the process start, which splits
// that text back into the exact argument vector. No shell ever reads it.
//
//   - Parts are separated by one or more blanks (space or tab).
//   - A part without blanks, double quotes or backslashes stands as it is.
//   - Any other part, and the empty part, is written between double quotes,
//     with every '"' and '\' inside written as '\"' and '\\'.
//   - When splitting, '\' escapes only '"' and '\' inside quotes; anywhere
//     else a backslash is an ordinary character.
#pragma once

#include <QString>
#include <QStringList>

// One part, quoted when it needs to be.
QString QuoteCommandPart(const QString& part);
// The parts quoted and joined by single blanks.
QString JoinCommandLine(const QStringList& parts);
// The exact inverse of JoinCommandLine.
QStringList SplitCommandLine(const QString& line);
