#include "archive/archive_command.h"

#include <QByteArray>
#include <lzh/command.h>
#include <string>
#include <initializer_list>
#include <vector>

#include "archive/quote_argument.h"
#include "archive/watched_command.h"
#include "core/app.h"
#include "core/archive_library.h"
#include "core/main_view.h"

namespace {

template <typename Args>
QString commandLine(const char* letter, const Args& args) {
  QString line = QLatin1String(letter);
  bool first = true;
  for (const QString& a : args) {
    if (!first) line += QLatin1Char(' ');
    line += QuoteArgument(a);
    first = false;
  }
  return line;
}

QString commandLine(const char* letter, std::initializer_list<QString> args) {
  return commandLine<std::initializer_list<QString>>(letter, args);
}

}  // namespace

bool ArgumentPassesWhole(const QString& text) {
  if (text.isEmpty()) return false;
  std::string error;
  const std::vector<std::string> parts = lzh::splitCommandLine(QuoteArgument(text).toStdString(), &error);
  return error.empty() && parts.size() == 1 && parts.front() == text.toStdString();
}

int RunArchiveCommand(App& app, const QString& line, int outputSize) {
  app.st.ArchiveCommand = line;
  std::vector<char> output(static_cast<size_t>(outputSize) + 1, 0);
  const int result = RunWatchedCommand(app, line, output.data(), static_cast<std::uint32_t>(outputSize));
  app.st.CommandOutput.assign(output.data(), qstrnlen(output.data(), static_cast<size_t>(outputSize)));
  return ReadSigned16(result);
}

QString ExtractCommandLine(const QString& archivePath, const QString& folder, const QString& entryName) {
  return commandLine("e ", {archivePath, folder, entryName});
}

QString FreshenCommandLine(const QString& archivePath, const QString& folder, const QString& entryName) {
  return commandLine("f ", {archivePath, folder, entryName});
}

QString AddCommandLine(const QString& archivePath, const QString& filePath, bool followLink) {
  return commandLine(followLink ? "a -L " : "a ", {archivePath, filePath});
}

QString ExtractCommandLine(const QString& archivePath, const QString& folder, const QStringList& entryNames) {
  return commandLine("e ", QStringList{archivePath, folder} + entryNames);
}

QString AddFilesCommandLine(const QString& archivePath, const QStringList& paths) {
  return commandLine("a -r ", QStringList{archivePath} + paths);
}

QString TestCommandLine(const QString& archivePath) { return commandLine("t ", {archivePath}); }

QString DeleteCommandLine(const QString& archivePath, const QString& entryName) {
  return commandLine("d ", {archivePath, entryName});
}
