// The quoting rule for the arguments of archive command lines and for the
// archive path handed to the count and open functions.
#pragma once

#include <QString>

// Cuts trailing characters of code 32 and below (unless nothing else is
// left), then puts the text between double quotes when a character of
// code 32 or below remains. Leading blanks and inner double quotes stay.
QString QuoteArgument(const QString& text);
