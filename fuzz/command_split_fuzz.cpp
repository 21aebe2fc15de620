// The library's command-line splitter, on any line and on the lines the
// program builds: arguments quoted by QuoteArgument and joined by blanks
// must split back into the same arguments (the road of every archive
// command from the program into the library).
#include <QByteArray>
#include <QList>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "archive/quote_argument.h"
#include "fuzz/fuzz_target.h"
#include "lzh/command.h"

namespace {

// What QuoteArgument promises to keep: the text without its trailing
// characters of code 32 and below, unless nothing else would be left.
QString kept(const QString& arg) {
  qsizetype end = arg.size();
  while (end > 0 && arg[end - 1].unicode() <= 32) --end;
  return end == 0 ? arg : arg.left(end);
}

}  // namespace

KOBUNE_FUZZ_TARGET(command_split) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string error;
  size_t chars = 0;
  for (const std::string& part : lzh::splitCommandLine(line, &error)) chars += part.size();
  FUZZ_CHECK(chars <= line.size());
  if (!error.empty()) FUZZ_CHECK(line.find('"') != std::string_view::npos);

  // The input as NUL-separated arguments. The quoting has no escape, so a
  // double quote inside an argument survives only in some places (never at
  // its start, nor before a blank); an empty argument is not written. Those
  // are left out.
  QString built;
  std::vector<std::string> expected;
  for (const QByteArray& piece : QByteArray(line.data(), static_cast<qsizetype>(line.size())).split('\0')) {
    QString arg = QString::fromUtf8(piece);
    if (arg.isEmpty() || arg.contains(QLatin1Char('"'))) continue;
    if (!built.isEmpty()) built += QLatin1Char(' ');
    built += QuoteArgument(arg);
    expected.push_back(kept(arg).toStdString());
  }
  const QByteArray utf8 = built.toUtf8();
  error.clear();
  FUZZ_CHECK(lzh::splitCommandLine(std::string_view(utf8.constData(), utf8.size()), &error) == expected);
  FUZZ_CHECK(error.empty());
  return 0;
}
