// Why a command of the archiver failed, in the words of the window: one
// line chosen from the result code, the one place that maps codes to texts.
#pragma once

#include <QString>
#include <string>

// The reason for a failure result (read as signed 16-bit). libraryText is
// the library's own output of the command, in English: only the archives,
// entries and files its lines name follow the reason, each on a line of
// its own and once. writeFolder, for a command that writes
// there, tells a folder that cannot be written or a full disk apart from
// other failures to read or write.
QString FailureReason(int result, const std::string& libraryText = {}, const QString& writeFolder = {});
